// SPDX-License-Identifier: GPL-3.0-or-later
// Every frame the radio hears as a monitor line: addresses, digipeaters, information as
// text or bytes, and bytes that hold no AX.25 header.
#include "frame_monitor.h"

#include <gtest/gtest.h>

#include "ax25.h"
#include "loggen.h"

namespace tarnevo5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds frames byte by byte, starting with the KISS command byte. It checks the monitor line that
// DescribeFrame gives, and its flags, for headers with digipeaters, information shown as text or
// as hex, frames cut short, and bytes that hold no valid header. Ax25 assembles a frame from
// EncodeAddress fields and sets the last-address flag only on the final field and the repeated bit
// on starred digipeaters. IsCall is checked against addresses with and without an SSID.
void Append(Bytes& out, const std::array<std::uint8_t, kAddressFieldSize>& field) {
  out.insert(out.end(), field.begin(), field.end());
}

/// A frame from source to destination over digipeaters (those named with "*" have
/// repeated it), with a control byte, then pid (when not negative) and info.
Bytes Ax25(std::uint8_t command, std::string_view destination, std::string_view source,
           std::vector<std::string> digipeaters, std::uint8_t control, int pid, std::string_view info) {
  Bytes frame{command};
  Append(frame, EncodeAddress(destination, 0, false));
  // The digits after the dash, or 0 if there is no dash: "DL1ABC-7" gives 7.
  const auto ssid = [](std::string_view call) {
    const auto dash = call.find('-');
    return dash == std::string_view::npos ? 0 : std::stoi(std::string(call.substr(dash + 1)));
  };
  // The text before the dash; substr up to npos keeps the whole call when there is no dash.
  const auto name = [](std::string_view call) { return call.substr(0, call.find('-')); };
  // The source is the last address only when no digipeater follows it.
  Append(frame, EncodeAddress(name(source), ssid(source), digipeaters.empty()));
  for (std::size_t i = 0; i < digipeaters.size(); ++i) {
    std::string_view call = digipeaters[i];
    const bool repeated = call.ends_with('*');
    if (repeated) call.remove_suffix(1);
    auto field = EncodeAddress(name(call), ssid(call), i + 1 == digipeaters.size());
    // Sets bit 7 of the digipeater's SSID byte, which the line shows as a trailing "*".
    if (repeated) field[6] |= 0x80;
    Append(frame, field);
  }
  frame.push_back(control);
  // A negative pid leaves the byte out, as a supervisory frame has none.
  if (pid >= 0) frame.push_back(static_cast<std::uint8_t>(pid));
  frame.insert(frame.end(), info.begin(), info.end());
  return frame;
}

struct MonitorCase {
  const char* Name;
  Bytes Frame;
  std::size_t CutTo;  // 0: the whole frame is kept
  const char* Line;
  bool Ax25;
  bool Text;
};

class FrameMonitorLine : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(FrameMonitorLine, ShowsWhatTheRadioHeard) {
  const MonitorCase& c = GetParam();
  const std::span<const std::uint8_t> bytes(c.Frame);
  // A cut frame is passed with its full size too, so that the line can end in "...". With CutTo
  // 20, the command byte, 14 address bytes, control and pid take 17 bytes, which leaves "hel",
  // shown as 68 65 6C.
  const MonitorFrame frame =
      c.CutTo == 0 ? DescribeFrame(bytes) : DescribeFrame(bytes.first(c.CutTo), c.Frame.size());
  EXPECT_EQ(frame.Line(), c.Line);
  EXPECT_EQ(frame.Ax25, c.Ax25);
  EXPECT_EQ(frame.InfoIsText, c.Text);
}

// Information is shown as text only if it holds no control character except a final carriage
// return, which is dropped; "a\rb" falls back to hex. Control 0x01 with pid -1 ends at the control
// byte, and for control 0x00 the pid is skipped. Port byte 0x10 still decodes. Command 6 is shown
// as a KISS command. Bytes without a last-address mark, or with a control character in a call, are
// shown as plain KISS data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameMonitorLine,
    ::testing::Values(
        MonitorCase{"TelemetryInBytes", loggen::TelemetryFrame({0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F}), 0,
                    "QR9SAT>QR9GND: D0 14 7D 05 03 00 3F", true, false},
        MonitorCase{"AprsTextWithoutItsCarriageReturn",
                    Ax25(0, "APRS", "DL1ABC-7", {}, 0x03, 0xF0, "!5001.00N/00800.00E-hello\r"), 0,
                    "DL1ABC-7>APRS: !5001.00N/00800.00E-hello", true, true},
        MonitorCase{"DigipeatersAndTheOneThatRepeated",
                    Ax25(0, "APRS", "OK2XYZ", {"WIDE1-1*", "WIDE2-1"}, 0x13, 0xF0, "hi"), 0,
                    "OK2XYZ>APRS,WIDE1-1*,WIDE2-1: hi", true, true},
        MonitorCase{"ControlBytesInTheMiddleMakeHex", Ax25(0, "CQ", "DL1ABC", {}, 0x03, 0xF0, "a\rb"), 0,
                    "DL1ABC>CQ: 61 0D 62", true, false},
        MonitorCase{"SupervisoryFrameHasNoPid", Ax25(0, "DL1ABC", "OK2XYZ", {}, 0x01, -1, ""), 0,
                    "OK2XYZ>DL1ABC: ", true, false},
        MonitorCase{"IFrameSkipsItsPid", Ax25(0, "DL1ABC", "OK2XYZ", {}, 0x00, 0xF0, "text"), 0,
                    "OK2XYZ>DL1ABC: text", true, true},
        MonitorCase{"OtherKissPortKeepsItsAddresses", Ax25(0x10, "APRS", "DL1ABC", {}, 0x03, 0xF0, "x"), 0,
                    "DL1ABC>APRS: x", true, true},
        MonitorCase{"KissCommandIsNoFrame", Bytes{0x06, 0x01, 0x02}, 0, "KISS command 6: 01 02", false, false},
        MonitorCase{"NoLastAddressIsNoHeader", Bytes{0x00, 0x82, 0x84, 0x86, 0x88, 0x8A, 0x8C, 0x60}, 0,
                    "KISS data: 82 84 86 88 8A 8C 60", false, false},
        MonitorCase{"ControlCharactersInACallAreNoHeader",
                    Bytes{0x00, 0x02, 0x84, 0x86, 0x88, 0x8A, 0x8C, 0x60, 0x82, 0x84, 0x86, 0x88, 0x8A, 0x8C, 0x61, 0x03},
                    0, "KISS data: 02 84 86 88 8A 8C 60 82 84 86 88 8A 8C 61 03", false, false},
        MonitorCase{"CutOffFrameEndsWithDots", Ax25(0, "APRS", "DL1ABC", {}, 0x03, 0xF0, "hello world"), 20,
                    "DL1ABC>APRS: 68 65 6C ...", true, false},
        MonitorCase{"EmptyFrame", Bytes{}, 0, "KISS data: ", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Address is the call as it appears in a line, with its SSID and "*"; Call is the filter it is
// tested against.
struct CallCase {
  const char* Name;
  const char* Address;
  const char* Call;
  bool Is;
};

class CallFilter : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallFilter, MatchesACallWithOrWithoutItsSsid) {
  EXPECT_EQ(IsCall(GetParam().Address, GetParam().Call), GetParam().Is);
}

// Matching ignores case. A filter without an SSID matches every SSID, and one with an SSID matches
// only that SSID. The "*" of a repeated digipeater is ignored. The whole call must match, so a
// prefix does not, and an empty filter matches nothing.
INSTANTIATE_TEST_SUITE_P(Cases, CallFilter,
                         ::testing::Values(CallCase{"Same", "QR9SAT", "QR9SAT", true},
                                           CallCase{"AnyCase", "QR9SAT", "qr9sat", true},
                                           CallCase{"CallWithoutSsidTakesEverySsid", "DL1ABC-7", "DL1ABC", true},
                                           CallCase{"SsidAskedIsThatOne", "DL1ABC-7", "DL1ABC-7", true},
                                           CallCase{"OtherSsid", "DL1ABC-7", "DL1ABC-9", false},
                                           CallCase{"SsidAskedNotTheBareCall", "DL1ABC", "DL1ABC-7", false},
                                           CallCase{"RepeatedDigipeater", "WIDE1-1*", "WIDE1", true},
                                           CallCase{"PrefixIsNotTheCall", "DL1ABCD", "DL1ABC", false},
                                           CallCase{"EmptyCallMatchesNothing", "DL1ABC", "", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarnevo5
