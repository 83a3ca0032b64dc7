// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's options, written once: the parser takes their names from here,
// --help prints them from here, and the man page is made from here at build time.

#include <array>
#include <string>
#include <string_view>

namespace tarnevo5::cli {

// One option's documentation, read by three consumers: ParserNames, HelpText and ManPageOptions. A
// Flags value that begins with "--" gets four extra columns of indent in --help, so that long
// names line up with those that follow a short name.
struct OptionDoc {
  // Names must be separated by exactly ", ", since ManPageOptions splits on that pair and
  // ParserNames removes every space.
  std::string_view Flags;     ///< "-f, --format": a short and a long name, or a long one
  // Its length counts toward the label width in --help; in the man page it is set in italics after
  // the names.
  std::string_view Argument;  ///< "FORMAT", or empty for a flag
  // Write it without a final full stop. It is wrapped only at spaces, and its first character must
  // not be '.' or '\'' unless Roff escapes it.
  std::string_view Help;      ///< one sentence or two, wrapped where it is printed
};

// Its label, "  -f, --format FORMAT", is 21 columns wide, so the help starts on the same line at
// column 27.
inline constexpr OptionDoc kFormat{"-f, --format", "FORMAT",
                                   "what to print for each record: text (default), csv, json or none"};
inline constexpr OptionDoc kReport{"-r, --report", "",
                                   "also write each log's .tlm report beside it, ending with the status summary of "
                                   "its last record"};
// Its label, "      --kiss-tcp [HOST:]PORT", is 28 columns wide, more than 25, so --help prints
// its text on a line of its own.
inline constexpr OptionDoc kKissTcp{"--kiss-tcp", "[HOST:]PORT",
                                    "decode frames live from the KISS TNC at HOST:PORT (HOST 127.0.0.1 when left "
                                    "out) until Ctrl+C; reconnects when the connection is lost"};
// Its label takes 33 columns, so its help starts on the next line.
inline constexpr OptionDoc kKissSerial{"--kiss-serial", "DEVICE[:BAUD]",
                                       "decode frames live from the KISS TNC on the serial port DEVICE (BAUD 9600 "
                                       "when left out) until Ctrl+C; opens it again when it disappears"};
inline constexpr OptionDoc kKissPort{"--kiss-port", "N",
                                     "read the data frames of KISS port N, 0 to 15 (default 0), as a TNC with "
                                     "several radios sends them"};
// A long text like this wraps in --help into lines of at most 52 characters, each indented to
// column 27.
inline constexpr OptionDoc kSave{"--save", "SAVE",
                                 "with --kiss-tcp, --kiss-serial, --audio or LOG -: append every frame received, "
                                 "after a stamp frame with its reception time, to the KISS log SAVE (locked while "
                                 "saving), before anything is printed about it; with --report, keep SAVE's report "
                                 "current"};
inline constexpr OptionDoc kAudio{"--audio", "FILE...",
                                  "decode recordings of the radio (WAV, FLAC, OGG or any other format libsndfile "
                                  "reads) with the built-in AFSK 1200 demodulator; - reads raw signed 16-bit "
                                  "little-endian mono samples from standard input at --rate"};
// Its label is only 15 columns wide, so 12 spaces of padding bring the help to column 27.
inline constexpr OptionDoc kRate{"--rate", "HZ", "the sample rate of --audio -, 8000 to 192000"};
inline constexpr OptionDoc kChannel{"--channel", "N",
                                    "the channel to decode, counted from 1 (default 1): of a recording, or of the "
                                    "raw samples of --audio - (see --channels)"};
/// The most channels raw samples may interleave.
inline constexpr int kMaxRawChannels = 16;
// The upper bound of 16 in this text is written out here rather than taken from kMaxRawChannels,
// so the two have to be changed together.
inline constexpr OptionDoc kChannels{"--channels", "N",
                                     "how many channels the raw samples of --audio - interleave, 1 to 16 (default 1)"};
// Its label, "      --start-time TIME", is 23 columns wide; with the two required spaces it fills
// exactly 25, so it still shares a line with its help.
inline constexpr OptionDoc kStartTime{"--start-time", "TIME",
                                      "when the recordings began, in UTC (2026-12-13T10:15:00Z); by default the "
                                      "time in a name as gqrx and SDR++ write it, else the file's modification "
                                      "time less its length"};
inline constexpr OptionDoc kFixBits{"--fix-bits", "",
                                    "also repair frames whose checksum fails, by turning over the least certain bits "
                                    "of the demodulators' copies of them taken together (off by default, as every "
                                    "repair is another chance for a false frame to pass its checksum)"};
inline constexpr OptionDoc kArchive{"--archive", "",
                                    "put the frames of each LOG (a KISS log or a recording) into the station's archive "
                                    "instead of printing them; a frame already there (the same bytes at the same "
                                    "second) is kept once"};
// Its label, "      --rebuild-archive FOLDER", is 30 columns wide, so the help goes on the next
// line.
inline constexpr OptionDoc kRebuildArchive{"--rebuild-archive", "FOLDER",
                                           "make the archive anew from the day logs (tarnevo5-YYYYMMDD.kss) in FOLDER; "
                                           "an archive already there is moved aside, never deleted"};
inline constexpr OptionDoc kFromArchive{"--from-archive", "",
                                        "print the records of the archive received between --since and --until "
                                        "(all of them when left out), in the --format asked for"};
inline constexpr OptionDoc kSince{"--since", "TIME",
                                  "with --from-archive: from TIME, in UTC (2026-12-13T10:15:00Z, or a date), or a "
                                  "time back from now (90m, 24h, 7d, 2w)"};
inline constexpr OptionDoc kUntil{"--until", "TIME", "with --from-archive: up to TIME, written as for --since"};
inline constexpr OptionDoc kNoArchive{"--no-archive", "",
                                      "live input is not put into the archive (it is by default, unless the station "
                                      "settings turn it off)"};
inline constexpr OptionDoc kDataFolder{"--data-folder", "DIR",
                                       "the folder of the archive (archive.sqlite), instead of the one in the station "
                                       "settings (~/.config/tarnevo5/station.conf; by default "
                                       "~/.local/share/tarnevo5-tlm)"};
// The full stops inside this text stay as written. The man page only adds one after its last word,
// and no line starts with one, since the wrapping happens at print time.
inline constexpr OptionDoc kShare{"--share", "",
                                  "share the satellite's frames with the community network (SiDS; SatNOGS DB by "
                                  "default): those received live, or those of each LOG and recording read; waits "
                                  "until every frame is sent (an interrupt leaves the rest queued for the next run). "
                                  "Alone, sends what earlier runs or the window left queued. Live input is shared "
                                  "without it when the station settings turn sharing on"};
inline constexpr OptionDoc kShareTo{"--share-to", "URL",
                                    "share to this SiDS server instead of the configured ones (may be given more than "
                                    "once)"};
inline constexpr OptionDoc kStation{"--station", "CALL", "the station's callsign for this run (DL1ABC, DL1ABC-7)"};
// The comma and the bar in the argument are not separators: only Flags is split, and Roff escapes
// nothing but hyphens and backslashes. The label is 32 columns wide, so the help starts on its own
// line.
inline constexpr OptionDoc kLocation{"--location", "LAT,LON|LOCATOR",
                                     "the station's place for this run: degrees (48.137,11.568; south and west "
                                     "negative) or a Maidenhead locator (JN58td)"};
inline constexpr OptionDoc kNorad{"--norad", "N", "the satellite's NORAD catalogue number for this run"};
inline constexpr OptionDoc kSummary{"--summary", "",
                                    "print a line of frame counts per log on standard error, and, when sharing, what "
                                    "was shared, is queued and was refused"};
inline constexpr OptionDoc kVerbose{"--verbose", "",
                                    "also name each malformed or cut-off frame and its byte offset, and, when live, "
                                    "a system clock stepped back (reception times follow it)"};
// One of the two entries with a short name; ParserNames turns it into "-h,--help".
inline constexpr OptionDoc kHelp{"-h, --help", "", "print this help and exit"};
// The last of the 28 entries in kOptions. An OptionDoc left out of that array appears in neither
// --help nor the man page.
inline constexpr OptionDoc kVersion{"--version", "", "print the version and exit"};

/// Every option, in the order --help and the man page list them.
inline constexpr std::array kOptions{kFormat,    kReport,         kKissTcp,     kKissSerial, kKissPort, kSave,
                                     kAudio,     kRate,           kChannel,     kChannels,   kStartTime, kFixBits,
                                     kArchive,   kRebuildArchive, kFromArchive, kSince,      kUntil,     kNoArchive,
                                     kDataFolder, kShare,         kShareTo,     kStation,    kLocation, kNorad,
                                     kSummary,    kVerbose,       kHelp,        kVersion};

/// The names as the parser takes them: "-f,--format".
std::string ParserNames(const OptionDoc& option);

/// The whole text of --help.
std::string HelpText();

/// The option list in man page markup (roff), one tagged paragraph each.
std::string ManPageOptions();

}  // namespace tarnevo5::cli
