// SPDX-License-Identifier: GPL-3.0-or-later
#include "start.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include "form1.h"
#include "version.h"

namespace tarnevo5::gui {

namespace {

QString HelpText(const QCommandLineParser& parser) {
  // Read before the application object exists, the parser cannot know the program's name.
  return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tarnevo5-tlm"));
}

// Parses into parser; an exit status when the window is not to start.
std::optional<int> Parse(QCommandLineParser& parser, const QStringList& arguments) {
  parser.setApplicationDescription(QStringLiteral("TARNEVO-5 AFSK Telemetry Decoder"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("KISS log to open at start."),
                               QStringLiteral("[log]"));
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(help)) {
    std::fputs(qPrintable(HelpText(parser)), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::fputs("tarnevo5-tlm " TARNEVO5_VERSION "\n" TARNEVO5_LICENCE_NOTICE, stdout);
    return 0;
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
  return Parse(parser, arguments);
}

std::optional<int> StartMainWindow(Form1& form, const QStringList& arguments) {
  QCommandLineParser parser;
  if (const auto status = Parse(parser, arguments)) return status;
  const QStringList logs = parser.positionalArguments();

  form.show();
  if (!logs.isEmpty()) {
    const QString path = QFileInfo(logs.front()).absoluteFilePath();
    QTimer::singleShot(0, &form, [&form, path] { form.OpenLog(path); });
  }
  return std::nullopt;
}

}  // namespace tarnevo5::gui
