#include "start.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include "form1.h"

namespace tarnevo5::gui {

std::optional<int> StartMainWindow(Form1& form, const QStringList& arguments) {
  QCommandLineParser parser;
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
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("tarnevo5-tlm %s\n", TARNEVO5_VERSION);
    return 0;
  }
  const QStringList logs = parser.positionalArguments();
  if (logs.size() > 1) {
    std::fprintf(stderr, "tarnevo5-tlm: give at most one log\n%s", qPrintable(parser.helpText()));
    return 2;
  }

  form.show();
  if (!logs.isEmpty()) {
    const QString path = QFileInfo(logs.front()).absoluteFilePath();
    QTimer::singleShot(0, &form, [&form, path] { form.OpenLog(path); });
  }
  return std::nullopt;
}

}  // namespace tarnevo5::gui
