// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests share: small logs written to a temporary folder, the main
// window with its dialogs answered by the test and its settings kept in a temporary
// folder, light and dark palettes, and drops as the windowing system delivers them.

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <functional>
#include <optional>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "chart_view.h"
#include "form1.h"
#include "loggen.h"

namespace tarnevo5::test {

inline const QColor kWhite{255, 255, 255};
inline const QColor kLightYellow{255, 255, 192};

/// 10 March 2009, 14:22:07 UTC: a time for stamps.
inline constexpr std::time_t kFirstStamp = 1236694927;

/// A payload from hexadecimal text ("D0147D0503003F").
inline loggen::Payload PayloadOf(const QByteArray& hex) {
  const QByteArray bytes = QByteArray::fromHex(hex);
  loggen::Payload payload{};
  for (qsizetype i = 0; i < bytes.size() && i < qsizetype(payload.size()); ++i)
    payload[std::size_t(i)] = static_cast<std::uint8_t>(bytes[i]);
  return payload;
}

/// The stamp a record gets from the stamp frame written for time t (its characters 6..32).
inline QString StampFor(std::time_t t) { return QString::fromStdString(loggen::StampTextFor(t).substr(5)); }

/// A log of telemetry frames; with stamps, each frame follows a stamp frame for
/// kFirstStamp + 20 s * its index.
inline loggen::Bytes TelemetryLog(const std::vector<loggen::Payload>& payloads, bool stamped) {
  loggen::Bytes log;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (stamped) loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(kFirstStamp + std::time_t(i) * 20)));
    loggen::AppendKiss(log, loggen::TelemetryFrame(payloads[i]));
  }
  return log;
}

/// n different payloads: record i (0-based) has raw temperature i, high voltage 2i and counter i.
inline std::vector<loggen::Payload> CountingPayloads(std::size_t n) {
  std::vector<loggen::Payload> payloads;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    payloads.push_back({0xD0, static_cast<std::uint8_t>(i & 0x1F), b, static_cast<std::uint8_t>(2 * i), 0,
                        static_cast<std::uint8_t>(i >> 8), b});
  }
  return payloads;
}

/// A log that holds frames but no telemetry: a stamp and another station's frame.
inline loggen::Bytes LogWithoutTelemetry() {
  loggen::Bytes log;
  loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(kFirstStamp)));
  loggen::AppendKiss(log, loggen::Frame(0, "APRS", 0, "DL1ABC", 7, {'h', 'i'}));
  return log;
}

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Sends the user's settings to a temporary folder for the rest of the test program, so
/// that no test reads or changes the real ones; returns that folder. Call before any
/// window exists.
inline QString UseTemporarySettings() {
  static QTemporaryDir folder;
  static const bool set = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    // The station's settings (the data folder) too.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    return true;
  }();
  Q_UNUSED(set);
  return folder.path();
}

/// The style's own light palette.
inline QPalette LightPalette() { return QApplication::style()->standardPalette(); }

/// A dark desktop theme's palette: light text on dark grounds.
inline QPalette DarkPalette() {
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
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
  return dark;
}

/// Contrast ratio of two colours as WCAG 2 defines it: 1 (none) to 21 (black on white).
inline double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// Drags mime over a top-level widget's window at pos (in its coordinates) and drops it
/// there, as the windowing system does: enter, move, drop, each to the window, which
/// finds the widget under the pointer. Whether the drop was taken.
inline bool DragAndDrop(QWidget* window, QPoint pos, const QMimeData& mime) {
  QWindow* handle = window->windowHandle();
  if (handle == nullptr) return false;
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &enter);
  const bool entered = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
  QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  if (entered) {
    move.setDropAction(enter.dropAction());
    move.accept();
  } else {
    move.ignore();
  }
  QCoreApplication::sendEvent(handle, &move);
  if (!move.isAccepted() || move.dropAction() == Qt::IgnoreAction) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(handle, &leave);
    return false;
  }
  QDropEvent drop(pos, move.dropAction(), &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &drop);
  return drop.isAccepted();
}

/// Answers the next modal dialog of this objectName as a person would, as soon as it
/// shows: answer fills it in and presses its buttons; a dialog it leaves open is cancelled.
class DialogAnswer {
 public:
  DialogAnswer(const QString& name, std::function<void(QDialog&)> answer) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, name, answer = std::move(answer)] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->objectName() != name || !dialog->isVisible()) return;
      timer_.stop();
      answered_ = true;
      answer(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    timer_.start();
  }
  /// Whether the dialog showed.
  bool Answered() const { return answered_; }

 private:
  QTimer timer_;
  bool answered_ = false;
};

/// The main window, shown, with the file dialog answering nextPath, Go to Record
/// answering nextRecord, and the warnings recorded.
class Window {
 public:
  Window() {
    form.SetOpenDialog([this](QWidget*, const QStringList& filters) {
      dialogFilters = filters;
      ++dialogs;
      return nextPath;
    });
    form.SetWarningDialog([this](QWidget*, const QString& text) { warnings << text; });
    form.SetRecordDialog([this](QWidget*, int current, int count) {
      recordAsked = {current, count};
      return nextRecord;
    });
    form.SetReceiveDialog([this](QWidget*, const gui::ReceiveSource& proposed) {
      receiveProposed = proposed;
      return nextSource;
    });
    form.SetSaveDialog([this](QWidget*, const QString& proposed, const QStringList&) {
      saveProposed = proposed;
      return nextSavePath;
    });
    form.show();
  }

  template <typename T = QLineEdit>
  T* Find(const QString& name) const {
    T* found = form.findChild<T*>(name);
    if (found == nullptr) qFatal("no control %s", qPrintable(name));
    return found;
  }
  QString Text(const QString& name) const { return Find<QLineEdit>(name)->text(); }
  QColor Background(const QString& name) const { return Find<QLineEdit>(name)->palette().color(QPalette::Base); }
  gui::ChartView* Chart() const { return Find<gui::ChartView>("MSChart1"); }
  QAction* Action(const QString& name) const { return Find<QAction>(name); }

  /// File > Open, the dialog answering path (empty: cancelled), until the read is over.
  void Open(const QString& path) {
    nextPath = path;
    Trigger("MenuFileOpen");
  }
  /// Receive > Stop, until the day's logs are read.
  void Stop() {
    QSignalSpy finished(&form, &gui::Form1::ReadFinished);
    form.StopReceiving();
    if (form.IsReading()) WaitForRead(finished);
  }
  /// A menu command, until the read it started (if any) is over.
  void Trigger(const QString& action) {
    QSignalSpy finished(&form, &gui::Form1::ReadFinished);
    Action(action)->trigger();
    if (form.IsReading()) WaitForRead(finished);
  }
  /// Waits (at most 60 s) until a read whose end the spy watches is over.
  static void WaitForRead(QSignalSpy& finished) {
    QVERIFY2(!finished.isEmpty() || finished.wait(60000), "a read did not finish in 60 s");
  }

  // Before the form: it needs the settings' place already set.
  [[maybe_unused]] QString settingsFolder = UseTemporarySettings();
  gui::Form1 form;
  QString nextPath;
  QStringList dialogFilters;
  int dialogs = 0;
  QStringList warnings;
  std::optional<int> nextRecord;
  std::optional<std::pair<int, int>> recordAsked;  // current and count the dialog was given
  std::optional<gui::ReceiveSource> nextSource;    // what the Receive dialogs answer
  std::optional<gui::ReceiveSource> receiveProposed;
  QString nextSavePath;  // what Save Chart As answers
  QString saveProposed;  // what it proposed
};

/// A pass of n telemetry frames in monitor form, as gen_packets takes them: frame k
/// (1-based) has counter k and raw temperature k's low byte.
inline std::vector<std::string> PassPackets(int n) {
  std::vector<std::string> packets;
  for (int k = 1; k <= n; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "QR9SAT>QR9GND:<0xd0><0x14><0x%02x><0x05><0x00><0x%02x><0x%02x>", k & 0xFF, k >> 8,
                  k & 0xFF);
    packets.emplace_back(line);
  }
  return packets;
}

/// The stamps and monitor lines of the window's records.
inline QStringList Shown(const gui::Form1& form) {
  QStringList lines;
  for (const RecordView r : form.Records())
    lines << QString::fromStdString(r.Stamp().str() + " " + r.MonitorLine().str());
  return lines;
}

/// Whether the window shows exactly the records of a pass of n frames (PassPackets).
inline bool ShowsThePass(const gui::Form1& form, int n) {
  const RecordTable& records = form.Records();
  if (records.size() != static_cast<std::size_t>(n)) return false;
  for (int k = 1; k <= n; ++k)
    if (records[static_cast<std::size_t>(k - 1)].Value(2) != k) return false;
  return true;
}

/// A folder for one test's logs and reports.
class Folder {
 public:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  /// Writes a log and returns its path.
  QString Write(const QString& name, const loggen::Bytes& log) const {
    const QString path = Path(name);
    if (!loggen::WriteFile(QFile::encodeName(path).toStdString(), log)) qFatal("cannot write %s", qPrintable(path));
    return path;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace tarnevo5::test
