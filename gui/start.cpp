// SPDX-License-Identifier: GPL-3.0-or-later
#include "start.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include "form1.h"
#include "version.h"

namespace tarnevo5::gui {

namespace {

const QString kHelpAll = QStringLiteral("help-all");

void Describe(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("TARNEVO-5 AFSK Telemetry Decoder\n"
                     "Qt's own options are accepted too, such as -style NAME and -platform NAME\n"
                     "(--help-all lists the general ones)."));
  // Qt's options are single-dash words ("-style"); read as bundles of letters they would
  // be taken for -h or -v.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();  // -h, --help and --help-all
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("KISS log to open at start."),
                               QStringLiteral("[log]"));
}

QString HelpText(const QCommandLineParser& parser) {
  // Read before the application object exists, the parser cannot know the program's name.
  return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tarnevo5-tlm"));
}

// The list of Qt's options is known only to an application object; on the offscreen
// platform it needs no display. Prints the whole help and ends the program.
[[noreturn]] void ShowHelpWithQtOptions(const QStringList& arguments) {
  // The help names the program by the first argument.
  static char program[] = "tarnevo5-tlm";
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {program, platformOption, platform, nullptr};
  static int argc = 3;
  QApplication app(argc, argv);
  QCommandLineParser parser;
  Describe(parser);
  parser.process(QStringList{arguments.value(0), QStringLiteral("--") + kHelpAll});
  std::exit(0);  // process() has ended the program already
}

// --help, --help-all and --version, answered whatever else the line holds.
std::optional<int> AnswerAsked(const QCommandLineParser& parser, const QStringList& arguments) {
  if (parser.isSet(kHelpAll)) ShowHelpWithQtOptions(arguments);
  if (parser.isSet(QStringLiteral("help"))) {
    std::fputs(qPrintable(HelpText(parser)), stdout);
    return 0;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::fputs("tarnevo5-tlm " TARNEVO5_VERSION "\n" TARNEVO5_LICENCE_NOTICE, stdout);
    return 0;
  }
  return std::nullopt;
}

// The rest of a parsed line: an exit status when the window is not to start.
std::optional<int> Refusal(const QCommandLineParser& parser, bool parsed) {
  if (!parsed) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "tarnevo5-tlm: give at most one log\n%s", qPrintable(HelpText(parser)));
    return 2;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnswerWithoutWindow(const QStringList& arguments) {
  QCommandLineParser parser;
  Describe(parser);
  const bool parsed = parser.parse(arguments);
  if (const auto status = AnswerAsked(parser, arguments)) return status;
  // An option unknown here may be one of Qt's, which the application object takes out
  // (with its value); the line is judged once it has.
  if (!parser.unknownOptionNames().isEmpty()) return std::nullopt;
  return Refusal(parser, parsed);
}

std::optional<int> StartMainWindow(Form1& form, const QStringList& arguments) {
  QCommandLineParser parser;
  Describe(parser);
  const bool parsed = parser.parse(arguments);
  if (const auto status = AnswerAsked(parser, arguments)) return status;
  if (const auto status = Refusal(parser, parsed)) return status;
  const QStringList logs = parser.positionalArguments();

  form.show();
  if (!logs.isEmpty()) {
    const QString path = QFileInfo(logs.front()).absoluteFilePath();
    QTimer::singleShot(0, &form, [&form, path] { form.OpenLog(path); });
  }
  return std::nullopt;
}

}  // namespace tarnevo5::gui
