// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_filter.h"

#include <QFileInfo>
#include <QString>

namespace tarnevo5::gui {

bool IsRecording(const QString& path) {
  // Compared in lower case, so "PASS.WAV" counts too.
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("wav") || suffix == QLatin1String("flac") || suffix == QLatin1String("ogg");
}

QStringList NameFiltersFromPairs(std::string_view pairs) {
  // Descriptions and patterns alternate after the split; the loop's i + 1 < size drops a trailing
  // description with no patterns.
  const QStringList parts = QString::fromUtf8(pairs.data(), static_cast<qsizetype>(pairs.size())).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // open > 0 keeps a description that is only a bracket whole; "Log Files (*.kss)" becomes "Log
    // Files".
    if (const qsizetype open = description.lastIndexOf('('); open > 0 && description.endsWith(')'))
      description = description.left(open).trimmed();
    QStringList patterns;
    // Empty parts from a stray ";" are skipped; "*.wav;*.flac" joins as "*.wav *.flac".
    for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts))
      patterns << (pattern.trimmed() == "*.*" ? QStringLiteral("*") : pattern.trimmed());
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
  }
  return filters;
}

}  // namespace tarnevo5::gui
