// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests share: small logs written to a temporary folder, and the main
// window with its file dialog and warning box answered by the test.

#include <QAction>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <string>
#include <vector>

#include "form1.h"
#include "loggen.h"
#include "record_chart.h"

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

/// The main window, shown, with the file dialog answering nextPath and the warnings recorded.
class Window {
 public:
  Window() {
    form.SetOpenDialog([this](QWidget*, const QStringList& filters) {
      dialogFilters = filters;
      ++dialogs;
      return nextPath;
    });
    form.SetWarningDialog([this](QWidget*, const QString& text) { warnings << text; });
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
  gui::RecordChart* Chart() const { return Find<gui::RecordChart>("MSChart1"); }
  QAction* Action(const QString& name) const { return Find<QAction>(name); }

  /// File > Open, the dialog answering path (empty: cancelled).
  void Open(const QString& path) {
    nextPath = path;
    Action("MenuFileOpen")->trigger();
  }

  gui::Form1 form;
  QString nextPath;
  QStringList dialogFilters;
  int dialogs = 0;
  QStringList warnings;
};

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
