// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <algorithm>

namespace tarnevo5::cli {
namespace {

// Printed as is at the top of the --help text and never wrapped, so each of its lines has to fit
// within kWidth columns on its own.
constexpr std::string_view kUsage =
    "Usage: tarnevo5-decode [OPTIONS] LOG...\n"
    "       tarnevo5-decode [OPTIONS] --audio FILE... [--save SAVE]\n"
    "       tarnevo5-decode [OPTIONS] --kiss-tcp [HOST:]PORT [--save SAVE]\n"
    "       tarnevo5-decode [OPTIONS] --kiss-serial DEVICE[:BAUD] [--save SAVE]\n";
// Wrapped by AppendWrapped from column 0 with no indent, so its continuation lines start at the
// left margin.
constexpr std::string_view kDescription =
    "Decodes the telemetry of the satellite TARNEVO-5 from KISS logs of received AX.25 frames, from recordings of "
    "the radio, or live from a KISS TNC. LOG - reads standard input; it, a FIFO and a terminal are read as bytes "
    "arrive, and each record is printed at once.";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when every log was read and every report written, 1 when one was not, 2 for bad usage.";

// AppendWrapped ends each line before column kWidth - 1, so a wrapped line holds at most 79
// characters before its newline.
constexpr std::size_t kWidth = 80;
// An option's label plus at least two spaces must end by this column; a longer label puts the help
// on the next line, starting at this column.
constexpr std::size_t kHelpColumn = 27;  // where an option's help starts

/// Appends text wrapped to kWidth columns, every line indented by `indent`, the first
/// line starting at column `column` (already written).
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column) {
  // Each pass writes one line. From column 27, room is 80 - 1 - 27 = 52. A longer text is cut at
  // its last space at or before index 52, and that space is dropped.
  while (!text.empty()) {
    // The column must stay below kWidth - 1, or this unsigned subtraction wraps around; the
    // callers pass only 0 or kHelpColumn.
    std::size_t room = kWidth - 1 - column;
    std::size_t cut = text.size();
    if (cut > room) {
      cut = text.rfind(' ', room);
      // A word with no space before it within the room is not broken. The line runs on to the
      // first space, or to the end of the text, and so overruns the width.
      if (cut == std::string_view::npos || cut == 0) cut = std::min(text.find(' '), text.size());
    }
    out += text.substr(0, cut);
    out += '\n';
    // When the cut reached the end of the text there is no space to skip, so min keeps
    // remove_prefix within the text's size.
    text.remove_prefix(std::min(cut + 1, text.size()));
    // Only lines that follow get the indent; the last line ends at its newline, so the caller's
    // next output starts at column 0.
    if (!text.empty()) {
      out.append(indent, ' ');
      column = indent;
    }
  }
}

/// Roff text: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(std::string_view text) {
  // In roff, \e prints a backslash and \- prints a true minus, so option names such as --format
  // come out in the man page as they must be typed.
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line that starts with '.' or '\'' would be read as a roff request, and the zero-width \& in
  // front stops that. Only the first character is checked, as each text goes out as one line.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// Every space is dropped, so "-f, --format" becomes "-f,--format", while "--rate" stays as it is.
std::string ParserNames(const OptionDoc& option) {
  std::string names(option.Flags);
  names.erase(std::remove(names.begin(), names.end(), ' '), names.end());
  return names;
}

// Builds the usage, a blank line, the wrapped description, "Options:" with one entry per kOptions
// item in order, then a blank line and the exit status.
std::string HelpText() {
  std::string text(kUsage);
  text += '\n';
  AppendWrapped(text, kDescription, 0, 0);
  text += "\nOptions:\n";
  for (const OptionDoc& option : kOptions) {
    std::string left = "  ";
    // A short name stands alone; a long one is indented as if a short one stood before it.
    if (option.Flags.substr(0, 2) == "--") left += "    ";
    left += option.Flags;
    if (!option.Argument.empty()) (left += ' ') += option.Argument;
    text += left;
    // The +2 keeps at least two spaces between the label and its help.
    if (left.size() + 2 > kHelpColumn) {
      text += '\n';
      text.append(kHelpColumn, ' ');
    } else {
      text.append(kHelpColumn - left.size(), ' ');
    }
    // In both branches the cursor now stands at column kHelpColumn, which is why the help is
    // wrapped from there.
    AppendWrapped(text, option.Help, kHelpColumn, kHelpColumn);
  }
  text += '\n';
  AppendWrapped(text, kExitStatus, 0, 0);
  return text;
}

// Each option becomes a .TP paragraph. Its tag line is the bold names joined by ", " with the
// italic argument after them, for example \fB\-f\fR, \fB\-\-format\fR \fIFORMAT\fR. The help
// follows on the next line with a full stop added.
std::string ManPageOptions() {
  std::string roff;
  for (const OptionDoc& option : kOptions) {
    roff += ".TP\n";
    std::string_view flags = option.Flags;
    bool first = true;
    while (!flags.empty()) {
      // The last name has no ", " after it, so comma is npos, substr takes the rest, and flags is
      // then emptied to end the loop.
      const std::size_t comma = flags.find(", ");
      const std::string_view name = flags.substr(0, comma);
      if (!first) roff += ", ";
      roff += "\\fB" + Roff(name) + "\\fR";
      first = false;
      flags = comma == std::string_view::npos ? std::string_view{} : flags.substr(comma + 2);
    }
    if (!option.Argument.empty()) roff += " \\fI" + Roff(option.Argument) + "\\fR";
    roff += '\n';
    // None of the help texts in kOptions ends in a full stop. The man page adds one here, while
    // --help prints the texts as they are.
    roff += Roff(option.Help);
    roff += ".\n";
  }
  return roff;
}

}  // namespace tarnevo5::cli
