// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-screenshot LOG FOLDER [--receiving-only SUFFIX]: opens a log in the main window
// and saves pictures of the windows for the documentation into FOLDER: main-window.png and
// info-window.png in the style's light palette, main-window-dark.png and
// info-window-dark.png in a dark desktop theme's, main-window-maximised.png, History over
// 30 days of an archive made for it (history.png, history-dark.png, history-pass.png), and
// main-window-receiving.png and main-window-receiving-dark.png: the log's frames received
// live from a TNC on this machine, one every 20 s of the window's clock. With
// --receiving-only, only the light picture of reception, named main-window-receiving-SUFFIX.png
// (a run at another scale). A tool for the documentation, not part of the programs: it
// plays the TNC, as the tests do.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "archive.h"
#include "archive_sink.h"
#include "fonts.h"
#include "form1.h"
#include "history_window.h"
#include "info.h"
#include "kiss_server.h"
#include "loggen.h"

namespace {

// Like the dark palettes of desktop themes (qt6ct's "darker", KDE's Breeze Dark).
QPalette DarkPalette() {
  QPalette dark;
  const QColor window(53, 53, 53), base(35, 35, 35), text(240, 240, 240);
  const std::pair<QPalette::ColorRole, QColor> roles[] = {{QPalette::Window, window},
                                                          {QPalette::WindowText, text},
                                                          {QPalette::Base, base},
                                                          {QPalette::AlternateBase, window},
                                                          {QPalette::Text, text},
                                                          {QPalette::Button, window},
                                                          {QPalette::ButtonText, text},
                                                          {QPalette::ToolTipBase, base},
                                                          {QPalette::ToolTipText, text},
                                                          {QPalette::BrightText, QColor(255, 80, 80)},
                                                          {QPalette::Light, QColor(80, 80, 80)},
                                                          {QPalette::Midlight, QColor(66, 66, 66)},
                                                          {QPalette::Mid, QColor(40, 40, 40)},
                                                          {QPalette::Dark, QColor(25, 25, 25)},
                                                          {QPalette::Shadow, QColor(0, 0, 0)},
                                                          {QPalette::Highlight, QColor(42, 130, 218)},
                                                          {QPalette::HighlightedText, QColor(0, 0, 0)},
                                                          {QPalette::PlaceholderText, QColor(160, 160, 160)}};
  for (const auto& [role, colour] : roles) dark.setColor(role, colour);
  for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
  return dark;
}

/// Opens a log and waits (at most 60 s) until the window shows it.
bool OpenAndWait(tarnevo5::gui::Form1& form, const QString& log) {
  QEventLoop wait;
  QObject::connect(&form, &tarnevo5::gui::Form1::ReadFinished, &wait, &QEventLoop::quit);
  QTimer::singleShot(60000, &wait, &QEventLoop::quit);
  form.OpenLog(log);
  if (form.IsReading()) wait.exec();
  return !form.IsReading();
}

bool Save(QWidget* window, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (window->grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

/// The frames of a KISS log, each with its FENDs, in order.
std::vector<QByteArray> KissFrames(const QByteArray& log) {
  std::vector<QByteArray> frames;
  qsizetype start = -1;
  for (qsizetype i = 0; i < log.size(); ++i) {
    if (static_cast<unsigned char>(log[i]) != 0xC0) continue;
    if (start >= 0 && i > start + 1) frames.push_back(log.mid(start, i - start + 1));
    start = i;
  }
  return frames;
}

/// Receives the log's frames from a TNC on this machine, one every 20 s of the window's
/// clock, so that the chart is labelled as during a pass; false when they did not come.
bool ReceiveThePass(tarnevo5::gui::Form1& form, const QString& logPath, const QString& days,
                    tarnevo5::testing::KissServer& tnc, qint64& clock) {
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly)) return false;
  const std::vector<QByteArray> frames = KissFrames(log.readAll());
  tarnevo5::gui::ReceiveSource source;
  source.Port = static_cast<quint16>(tnc.PortNumber());
  source.Folder = days;
  form.StartReceiving(source);
  QElapsedTimer wait;
  wait.start();
  bool accepted = false;
  while ((!accepted || form.Receiving().State() != QStringLiteral("connected")) && wait.elapsed() < 10000) {
    accepted = accepted || tnc.Accept(0);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (!accepted) return false;
  for (const QByteArray& frame : frames) {
    const std::uint64_t before = form.Receiving().Stats().Frames;
    tnc.Send(std::vector<std::uint8_t>(frame.begin(), frame.end()));
    wait.restart();
    while (form.Receiving().Stats().Frames == before && wait.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (form.Receiving().Stats().Frames == before) return false;
    clock += 20'000;
  }
  return true;
}

/// An archive of 30 days of a station's passes: five a day, each about 25 records 20 s
/// apart, the APD temperature following the sun and the seasons, the high voltage held,
/// the data mode valid but for a few passes.
bool MakeArchive(const QString& path, qint64 endMs) {
  tarnevo5::MaybeFailure failure;
  auto archive = tarnevo5::archive::Archive::Open(QFile::encodeName(path).toStdString(), tarnevo5::kTarnevo5, failure);
  if (!archive) {
    std::fprintf(stderr, "%s\n", failure->Message().c_str());
    return false;
  }
  tarnevo5::archive::ArchiveSink sink(*archive);
  const tarnevo5::FrameOrigin origin{tarnevo5::SourceKind::Tnc, "127.0.0.1:8001"};
  constexpr qint64 kDay = 86'400'000;
  std::uint32_t random = 5;
  const auto next = [&random] { return random = random * 1103515245u + 12345u, (random >> 16) & 0xFF; };
  std::uint32_t counter = 0;
  for (qint64 day = 30; day >= 1; --day) {
    for (int pass = 0; pass < 5; ++pass) {
      const qint64 start = endMs - day * kDay + (2 + pass * 4) * 3'600'000LL + qint64(next()) * 60'000 / 8;
      if (start >= endMs) continue;
      const int records = 18 + int(next() % 14);
      const bool invalid = next() < 12;  // now and then a pass of invalid data
      for (int k = 0; k < records; ++k) {
        const double sun = std::sin(double(start % kDay) / kDay * 2 * 3.14159) * 18;
        const double season = double(30 - day) * 0.8;
        const int rawTemperature = std::clamp(int(110 + sun + season + k * 0.6 + int(next() % 5)), 0, 255);
        counter += 40 + next() % 60;
        const std::uint8_t status = static_cast<std::uint8_t>(0x80 | 0x40 | (invalid ? 0x00 : 0x10) | 0x02);
        const tarnevo5::loggen::Bytes frame = tarnevo5::loggen::TelemetryFrame(
            {0xD0, status, static_cast<std::uint8_t>(rawTemperature),
             static_cast<std::uint8_t>(next() < 24 ? 204 : 203), 0, static_cast<std::uint8_t>(counter >> 8),
             static_cast<std::uint8_t>(counter)});
        const tarnevo5::ReceivedFrame received{.Bytes = frame,
                                               .Length = frame.size(),
                                               .Raw = {},
                                               .ReceivedMs = std::uint64_t(start + k * 20'000),
                                               .Origin = &origin};
        sink.Take({&received, 1});
      }
    }
  }
  sink.Flush();
  if (const auto failed = sink.TakeFailure()) {
    std::fprintf(stderr, "%s\n", failed->Message().c_str());
    return false;
  }
  return true;
}

/// History over 30 days of passes, light and dark (history.png, history-dark.png), and
/// zoomed into one pass (history-pass.png).
bool HistoryPictures(const QDir& folder, const QPalette& light, const QPalette& dark) {
  const QTemporaryDir station;
  const QString path = station.filePath(QStringLiteral("archive.sqlite"));
  const qint64 end = QDateTime::currentMSecsSinceEpoch() / 3'600'000 * 3'600'000;
  if (!MakeArchive(path, end)) return false;
  tarnevo5::gui::HistoryWindow history(path);
  history.SetClock([end] { return end; });
  history.resize(960, 520);
  history.show();
  QApplication::processEvents();
  history.SetSeries({{tarnevo5::archive::Series::Kind::Channel, 0},
                     {tarnevo5::archive::Series::Kind::Channel, 1},
                     {tarnevo5::archive::Series::Kind::StatusField, 3}});
  history.SetRange(tarnevo5::gui::HistoryRange::Month);
  if (!Save(&history, folder, "history.png")) return false;
  QApplication::setPalette(dark);
  if (!Save(&history, folder, "history-dark.png")) return false;
  QApplication::setPalette(light);
  // Into one pass, as a user zooms into it.
  history.SetRange(tarnevo5::gui::HistoryRange::LastPass);
  QApplication::processEvents();
  return Save(&history, folder, "history-pass.png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool receivingOnly = argc == 5 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--receiving-only");
  if (argc != 3 && !receivingOnly) {
    std::fprintf(stderr, "usage: tarnevo5-screenshot LOG FOLDER [--receiving-only SUFFIX]\n");
    return 2;
  }
  // The window remembers the folder of its latest log, and reception the station's data
  // folder; not in the user's settings.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.filePath(QStringLiteral("config"))));
  qputenv("XDG_DATA_HOME", QFile::encodeName(settings.filePath(QStringLiteral("data"))));
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setFont(tarnevo5::gui::WindowFont());
  const QPalette light = QApplication::style()->standardPalette();
  QApplication::setPalette(light);
  const QDir folder(QString::fromLocal8Bit(argv[2]));

  tarnevo5::gui::Form1 form;
  form.SetWarningDialog([](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  form.show();
  if (!receivingOnly) {
    if (!OpenAndWait(form, QString::fromLocal8Bit(argv[1]))) return 1;
    form.ShowInfo();
    QWidget* info = form.InfoWindow();
    if (!Save(&form, folder, "main-window.png") || !Save(info, folder, "info-window.png")) return 1;

    QApplication::setPalette(DarkPalette());
    if (!Save(&form, folder, "main-window-dark.png") || !Save(info, folder, "info-window-dark.png")) return 1;
    QApplication::setPalette(light);
    info->close();

    const QSize normal = form.size();
    form.showMaximized();
    QElapsedTimer clock;
    clock.start();
    while (form.size() == normal && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!Save(&form, folder, "main-window-maximised.png")) return 1;
    form.showNormal();
    if (!HistoryPictures(folder, light, DarkPalette())) return 1;
  }

  // Receiving during a pass that began a few minutes ago.
  qint64 clock = QDateTime::currentMSecsSinceEpoch() / 60'000 * 60'000 - 20 * 60'000;
  form.SetClock([&clock] { return clock; });
  tarnevo5::testing::KissServer tnc;
  const QTemporaryDir days;
  if (!ReceiveThePass(form, QString::fromLocal8Bit(argv[1]), days.path(), tnc, clock)) {
    std::fprintf(stderr, "the pass was not received\n");
    return 1;
  }
  if (receivingOnly) {
    const QByteArray name = "main-window-receiving-" + QByteArray(argv[4]) + ".png";
    if (!Save(&form, folder, name.constData())) return 1;
  } else {
    if (!Save(&form, folder, "main-window-receiving.png")) return 1;
    QApplication::setPalette(DarkPalette());
    if (!Save(&form, folder, "main-window-receiving-dark.png")) return 1;
    QApplication::setPalette(light);
  }
  {
    QEventLoop wait;
    QObject::connect(&form, &tarnevo5::gui::Form1::ReadFinished, &wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    form.StopReceiving();
    if (form.IsReading()) wait.exec();
  }

  // Leave the report as the program would, without a closing summary.
  form.ExitCommand();
  return 0;
}
