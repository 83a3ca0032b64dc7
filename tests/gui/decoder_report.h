// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report `tarnevo5-decode -r` writes of a log: what the window's report of the same
// log must equal byte for byte. Tests that include it define TARNEVO5_DECODE (CMake).

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <string>

#include "report.h"
#include "run_program.h"
#include "test_files.h"

namespace tarnevo5::test {

/// The report the command line writes of log, read from a copy in a folder of its own so
/// that the window's report beside the log stays as it is; empty (the reason logged) when
/// the command line fails.
inline QByteArray DecoderReport(const QString& log) {
  const testing::TempDir dir;
  const std::string copy = dir / QFileInfo(log).fileName().toStdString();
  std::error_code ec;
  std::filesystem::copy_file(QFile::encodeName(log).toStdString(), copy, ec);
  if (ec) {
    qWarning("cannot copy %s: %s", qPrintable(log), ec.message().c_str());
    return {};
  }
  const testing::ProgramRun run = testing::RunProgram(TARNEVO5_DECODE, {"-r", "-f", "none", copy});
  if (run.Status != 0) {
    qWarning("tarnevo5-decode -r %s: status %d: %s", copy.c_str(), run.Status, run.Err.c_str());
    return {};
  }
  return QByteArray::fromStdString(testing::ReadWholeFile(TlmPathFor(copy)));
}

/// The report the window keeps beside log.
inline QByteArray WindowReport(const QString& log) {
  QFile file(QString::fromStdString(TlmPathFor(QFile::encodeName(log).toStdString())));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tarnevo5::test
