// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing against a real HTTP server on loopback (cpp-httplib), which records every request
// and answers from a scenario: each row asserts what the server received (each frame once,
// in order, every field) and the counts the user sees. TLS with a test CA made by openssl.
#include "sharer.h"


#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "archive.h"
#include "loggen.h"
#include "run_program.h"
#include "sids.h"
#include "sids_server.h"
#include "test_files.h"

namespace tarnevo5::share {
namespace {

using testing::FreePort;
using testing::SidsServer;

using namespace std::chrono_literals;
constexpr std::int64_t kStart = 1765620000000;  // Sat 13 Dec 2025 10:00:00 UTC

// Station values that ExpectFieldsOf checks in the posted form.
StationSettings Station() {
  StationSettings station;
  station.Callsign = "DL1ABC-7";
  station.Location = GeoPoint{48.137, 11.568};
  station.Norad = 99999;
  return station;
}

/// Telemetry frame n of a pass, received at kStart + n * 20 s + 250 ms.
loggen::Bytes Frame(int n) {
  // The frame number goes in the last two bytes, high byte first, which Numbers reads back from
  // the last four hex digits; n = 258 gives 0x01, 0x02 and "...0102".
  return loggen::TelemetryFrame({0xD0, 0x14, 0x7D, 0x05, 0x03, static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n)});
}
// Frames lie 20 s apart, each 250 ms past the whole second: n = 1 gives kStart + 20250.
std::int64_t TimeOf(int n) { return kStart + n * 20'000 + 250; }

/// A station sharing into a fresh archive: frames queued through the sharer sink, posted by the sender.
class Station_ {
 public:
  explicit Station_(std::vector<std::string> servers) : servers_(std::move(servers)) {
    MaybeFailure failure;
    // If Open fails, the failure's message is shown next to the failed expectation.
    archive_ = archive::Archive::Open(dir_ / "archive.sqlite", kTarnevo5, failure);
    EXPECT_TRUE(archive_) << (failure ? failure->Message() : "");
  }
  /// Queues frames first..last, plus a frame of another station that is never shared.
  void Queue(int first, int last) {
    // Queues through the Sharer into the archive the Sender later reads; Flush comes before the
    // checks so everything taken is counted.
    Sharer sharer(*archive_, servers_, kTarnevo5);
    const FrameOrigin origin{SourceKind::Tnc, "127.0.0.1:8001"};
    for (int n = first; n <= last; ++n) {
      const loggen::Bytes frame = Frame(n);
      const loggen::Bytes other = loggen::Frame(0, "APRS", 0, "DL9XYZ", 0, {'h', 'i'});
      // The other station's frame is taken each time, yet Queued must equal the count of
      // first..last, so that frame is never queued.
      for (const loggen::Bytes* f : {&frame, &other}) {
        // The frame points at origin, which stays alive across every Take call in the loop.
        const ReceivedFrame received{.Bytes = *f,
                                     .Length = f->size(),
                                     .ReceivedMs = static_cast<std::uint64_t>(TimeOf(n)),
                                     .Origin = &origin};
        sharer.Take({&received, 1});
      }
    }
    sharer.Flush();
    EXPECT_FALSE(sharer.TakeFailure());
    EXPECT_EQ(sharer.Queued(), static_cast<std::uint64_t>(last - first + 1));
  }
  std::unique_ptr<Sender> Start() {
    // The Sender opens the same archive file by path; the version string is expected again in the
    // form and in the User-Agent.
    auto sender = std::make_unique<Sender>(dir_ / "archive.sqlite", Station(), servers_, "0.4.0");
    // Start reports a failure through its result, so a falsy result means it started.
    EXPECT_FALSE(sender->Start());
    return sender;
  }
  /// Waits (bounded) until nothing is queued.
  static bool Drained(Sender& sender, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The predicate ends the wait at the deadline; the result is true only if the queue emptied.
    return sender.Drain([&] { return std::chrono::steady_clock::now() < until; }, {});
  }

 private:
  testing::TempDir dir_;
  std::vector<std::string> servers_;
  std::unique_ptr<archive::Archive> archive_;
};

/// The frame numbers of the forms, in the order they came, and every field of the first.
std::vector<int> Numbers(const std::vector<httplib::Params>& forms) {
  std::vector<int> numbers;
  for (const httplib::Params& form : forms) {
    // Each form is assumed to have a frame field; its last four hex digits carry the frame number.
    const std::string hex = form.find("frame")->second;
    numbers.push_back(std::stoi(hex.substr(hex.size() - 4), nullptr, 16));
  }
  return numbers;
}

void ExpectFieldsOf(const httplib::Params& form, int n) {
  const auto field = [&](const char* name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string("(none)") : it->second;
  };
  const loggen::Bytes frame = Frame(n);
  EXPECT_EQ(field("noradID"), "99999");
  EXPECT_EQ(field("source"), "DL1ABC-7");
  EXPECT_EQ(field("timestamp"), SidsTimestamp(TimeOf(n)));
  // The posted frame is upper-case hex of the frame without its first byte.
  EXPECT_EQ(field("frame"), UpperHex(std::span(frame).subspan(1)));
  EXPECT_EQ(field("locator"), "longLat");
  EXPECT_EQ(field("longitude"), "11.568E");
  EXPECT_EQ(field("latitude"), "48.137N");
  EXPECT_EQ(field("version"), "0.4.0");
  // Eight fields exactly: nothing beyond those checked above may be posted.
  EXPECT_EQ(form.size(), 8u);
}

std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST(Sharing, EveryFrameOnceInOrderWithEveryField) {
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; });
  Station_ station({server.Url()});
  station.Queue(1, 20);
  auto sender = station.Start();
  ASSERT_TRUE(Station_::Drained(*sender, 30s));
  const auto forms = server.Forms();
  EXPECT_EQ(Numbers(forms), Range(1, 20));
  ExpectFieldsOf(forms.front(), 1);
  // The User-Agent carries the program name and the version given to the Sender.
  EXPECT_EQ(server.Agents().front(), "tarnevo5/0.4.0");
  const ShareStatus status = sender->Status();
  EXPECT_EQ(status.Shared, 20u);
  EXPECT_EQ(status.Queued, 0u);
  EXPECT_EQ(status.Refused, 0u);
  // Queued again (a log shared twice): a frame recorded as sent is never sent again.
  station.Queue(1, 20);
  sender->Wake();
  ASSERT_TRUE(Station_::Drained(*sender, 5s));
  EXPECT_EQ(server.Forms().size(), 20u);
}

TEST(Sharing, AFrameTheServerRefusesIsKeptWithItsMessageAndNotTriedAgain) {
  SidsServer server([](int request, const httplib::Request&, httplib::Response& response) {
    // Only the third request is refused with a 400 and a message; it counts as refused, is not
    // retried, and the frames after it still go out in order.
    if (request != 3) return 201;
    response.set_content("frame does not decode", "text/plain");
    return 400;
  });
  Station_ station({server.Url()});
  station.Queue(1, 6);
  auto sender = station.Start();
  ASSERT_TRUE(Station_::Drained(*sender, 30s));
  EXPECT_EQ(Numbers(server.Forms()), Range(1, 6)) << "the refused one once, the rest after it";
  const ShareStatus status = sender->Status();
  EXPECT_EQ(status.Shared, 5u);
  EXPECT_EQ(status.Refused, 1u);
}

TEST(Sharing, AServerErrorIsTriedAgainWithAGrowingDelayAndTheOrderKept) {
  // The first three requests fail with 500, so frame 1 is posted four times before frames 2 to 4;
  // the waits of 1, 2 and 4 s add up to 7 s, and the check leaves a second of slack.
  SidsServer server([](int request, const httplib::Request&, httplib::Response&) { return request <= 3 ? 500 : 201; });
  Station_ station({server.Url()});
  station.Queue(1, 4);
  auto sender = station.Start();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Station_::Drained(*sender, 60s));
  // 1 s, 2 s and 4 s between the tries.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_EQ(Numbers(server.Forms()), (std::vector<int>{1, 1, 1, 1, 2, 3, 4}));
  EXPECT_EQ(sender->Status().Shared, 4u);
  // A later success clears the problem shown to the user.
  EXPECT_EQ(sender->Status().Problem, "");
}

TEST(Sharing, AServerThatHangsIsGivenUpAfterTheTimeoutAndTriedAgain) {
  SidsServer server([](int request, const httplib::Request&, httplib::Response&) {
    // The first request outlasts the sender's total timeout; the sender gives up on it and posts
    // frame 1 again, and the server still records the hung request.
    if (request == 1) std::this_thread::sleep_for(HttpPost::kTotalTimeout + 3s);
    return 201;
  });
  Station_ station({server.Url()});
  station.Queue(1, 2);
  auto sender = station.Start();
  ASSERT_TRUE(Station_::Drained(*sender, HttpPost::kTotalTimeout + 30s));
  EXPECT_EQ(Numbers(server.Forms()), (std::vector<int>{1, 1, 2}));
}

TEST(Sharing, NothingIsLostWhileTheServerIsDownForAMinute) {
  // A port that nothing listens on, for a minute; then the server comes up there.
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/";
  Station_ station({url});
  station.Queue(1, 10);
  auto sender = station.Start();
  ASSERT_TRUE(testing::WaitUntil(10, [&] { return !sender->Status().Problem.empty(); }));
  EXPECT_NE(sender->Status().Problem.find(url + " cannot be reached ("), std::string::npos) << sender->Status().Problem;
  EXPECT_EQ(sender->Status().Queued, 10u);
  std::this_thread::sleep_for(60s);
  auto server = std::make_unique<httplib::Server>();
  std::vector<int> numbers;
  std::mutex mutex;
  // A plain httplib server here, since it must bind to the port chosen earlier; the mutex guards
  // numbers against the handler running on server threads.
  server->Post("/api/telemetry/", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    const std::string hex = request.get_param_value("frame");
    numbers.push_back(std::stoi(hex.substr(hex.size() - 4), nullptr, 16));
    response.status = 201;
  });
  ASSERT_TRUE(server->bind_to_port("127.0.0.1", port));
  std::thread serving([&] { server->listen_after_bind(); });
  // The delays grow to 64 s by now: the queue drains within one more.
  const bool drained = Station_::Drained(*sender, 90s);
  // The server is stopped and joined before the assertions, so the handler no longer touches
  // numbers while they are read.
  server->stop();
  serving.join();
  ASSERT_TRUE(drained);
  EXPECT_EQ(numbers, Range(1, 10));
}

/// A test CA and a server certificate it signed, for 127.0.0.1, made with openssl; and a
/// second, self-signed certificate that no CA signed.
class TestCa {
 public:
  TestCa() {
    const auto run = [&](const std::string& command) {
      const auto result = testing::RunProgram("/bin/sh", {"-c", command});
      EXPECT_EQ(result.Status, 0) << command << "\n" << result.Err;
    };
    const std::string d = dir_.path().string();
    run("cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=tarnevo5-test-ca"
        " 2>/dev/null"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile san.ext 2>/dev/null"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null");
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  testing::TempDir dir_;
};

class TrustedBundle {
 public:
  // Sets the variable for this object's lifetime, replacing any earlier value, and removes it on
  // destruction so later tests do not inherit it; constructed before the server and the station.
  explicit TrustedBundle(const std::string& path) { setenv("CURL_CA_BUNDLE", path.c_str(), 1); }
  ~TrustedBundle() { unsetenv("CURL_CA_BUNDLE"); }
};

TEST(Sharing, OverTlsWithACertificateTheCaSigned) {
  TestCa ca;
  TrustedBundle trust(ca / "ca.pem");
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; },
                    std::make_unique<httplib::SSLServer>((ca / "server.pem").c_str(), (ca / "server.key").c_str()));
  // The same server helper over TLS; the URL uses the https scheme.
  Station_ station({server.Url("https")});
  station.Queue(1, 3);
  auto sender = station.Start();
  ASSERT_TRUE(Station_::Drained(*sender, 30s)) << sender->Status().Problem;
  EXPECT_EQ(Numbers(server.Forms()), Range(1, 3));
}

TEST(Sharing, AServerWhoseCertificateNoTrustedCaSignedGetsNothing) {
  TestCa ca;
  TrustedBundle trust(ca / "ca.pem");
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; },
                    std::make_unique<httplib::SSLServer>((ca / "stranger.pem").c_str(), (ca / "stranger.key").c_str()));
  Station_ station({server.Url("https")});
  station.Queue(1, 3);
  auto sender = station.Start();
  // The problem must mention the certificate, and all three frames must stay queued.
  ASSERT_TRUE(testing::WaitUntil(20, [&] { return !sender->Status().Problem.empty(); }));
  EXPECT_NE(sender->Status().Problem.find("certificate"), std::string::npos) << sender->Status().Problem;
  EXPECT_EQ(sender->Status().Queued, 3u) << "kept, to be sent once the server can be trusted";
  // Stopping the sender first means no request can still be in flight when the server's forms are
  // read.
  sender->Stop();
  EXPECT_TRUE(server.Forms().empty()) << "nothing reached a server that could not be trusted";
}

}  // namespace
}  // namespace tarnevo5::share
