// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "archive.h"
#include "station_settings.h"

namespace tarnevo5::gui {

namespace {

// These two names choose the store every QSettings object below reads and writes.
constexpr const char* kOrganisation = "tarnevo5";
constexpr const char* kApplication = "tarnevo5-tlm";
constexpr const char* kLogFolderKey = "OpenDialog/LogFolder";
constexpr const char* kSeriesKey = "Chart/Series";
constexpr const char* kAxisKey = "Chart/Axis";
constexpr const char* kHostKey = "Receive/Host";
constexpr const char* kPortKey = "Receive/Port";
constexpr const char* kDeviceKey = "Receive/Device";
constexpr const char* kDeviceNameKey = "Receive/DeviceName";
constexpr const char* kSerialDeviceKey = "Receive/SerialDevice";
constexpr const char* kBaudKey = "Receive/Baud";
// Where the window kept the folder of the day logs before the station had its settings.
constexpr const char* kOldFolderKey = "Receive/Folder";

// Each call makes a fresh QSettings object; all of them address the same store through these two
// names.
QSettings Settings() { return QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)); }

QString Key(const char* key) { return QString::fromLatin1(key); }

}  // namespace

QString WindowSettings::Folder() const { return QFileInfo(Settings().fileName()).absolutePath(); }

// A key that was never set reads as an empty string.
QString WindowSettings::LogFolder() const { return Settings().value(Key(kLogFolderKey)).toString(); }

void WindowSettings::SetLogFolder(const QString& folder) { Settings().setValue(Key(kLogFolderKey), folder); }

std::optional<int> WindowSettings::Series() const {
  const QVariant series = Settings().value(Key(kSeriesKey));
  // isValid tells a series never stored apart from a stored 0.
  return series.isValid() ? std::optional<int>(series.toInt()) : std::nullopt;
}

void WindowSettings::SetSeries(int series) { Settings().setValue(Key(kSeriesKey), series); }

ChartAxis WindowSettings::Axis() const {
  // Any value but "time", including none at all, gives the records axis.
  return Settings().value(Key(kAxisKey)).toString() == QStringLiteral("time") ? ChartAxis::Time : ChartAxis::Records;
}

void WindowSettings::SetAxis(ChartAxis axis) {
  Settings().setValue(Key(kAxisKey), axis == ChartAxis::Time ? QStringLiteral("time") : QStringLiteral("records"));
}

ReceiveSource WindowSettings::ProposedSource(ReceiveSource::Kind kind) const {
  const QSettings settings = Settings();
  ReceiveSource proposed;
  proposed.Type = kind;
  // A key never written falls back to the member's own default in ReceiveSource.
  proposed.Host = settings.value(Key(kHostKey), proposed.Host).toString();
  proposed.Port = static_cast<quint16>(settings.value(Key(kPortKey), proposed.Port).toUInt());
  proposed.Device = settings.value(Key(kDeviceKey)).toByteArray();
  proposed.DeviceName = settings.value(Key(kDeviceNameKey)).toString();
  proposed.SerialDevice = settings.value(Key(kSerialDeviceKey)).toString();
  proposed.Baud = settings.value(Key(kBaudKey), proposed.Baud).toInt();
  // The station's data folder; a folder the window chose before the station had settings
  // stands in for one never set.
  StationSettings station;
  // LoadStationSettings returns a failure when it cannot read the file, so read is true only when
  // it returned none.
  const bool read = !LoadStationSettings(StationSettingsPath(), station).has_value();
  const QString old = settings.value(Key(kOldFolderKey)).toString();
  // With a readable station file whose DataFolder is empty and an old key holding "/srv/days",
  // "/srv/days" is proposed; otherwise the station's Folder(), decoded from the file-name encoding
  // that RememberSource writes it in.
  proposed.Folder = read && station.DataFolder.empty() && !old.isEmpty()
                        ? old
                        : QFile::decodeName(QByteArray::fromStdString(station.Folder()));
  return proposed;
}

MaybeFailure WindowSettings::RememberSource(const ReceiveSource& source) {
  QSettings settings = Settings();
  // Only the keys of this source's kind are written, so the choices made for the other kinds stay
  // as they were.
  switch (source.Type) {
    case ReceiveSource::Kind::Tnc:
      settings.setValue(Key(kHostKey), source.Host);
      settings.setValue(Key(kPortKey), source.Port);
      break;
    case ReceiveSource::Kind::SerialTnc:
      settings.setValue(Key(kSerialDeviceKey), source.SerialDevice);
      settings.setValue(Key(kBaudKey), source.Baud);
      break;
    case ReceiveSource::Kind::SoundCard:
      settings.setValue(Key(kDeviceKey), source.Device);
      settings.setValue(Key(kDeviceNameKey), source.DeviceName);
      break;
  }
  StationSettings station;
  const std::string path = StationSettingsPath();
  // Settings that cannot be read are not written over: the user's file stays as it is.
  if (MaybeFailure failure = LoadStationSettings(path, station)) return failure;
  // Cleaned, so "/srv/days/" and "/srv/days" compare equal and cause no needless write.
  const std::string folder = QFile::encodeName(QDir::cleanPath(source.Folder)).toStdString();
  if (station.Folder() != folder) {
    station.DataFolder = folder;
    if (MaybeFailure failure = SaveStationSettings(path, station)) return failure;
  }
  // The old key is removed only once the station's settings hold the folder; after a failure above
  // it stays, and ProposedSource can still fall back on it.
  settings.remove(Key(kOldFolderKey));
  return std::nullopt;
}

// The folder ProposedSource finds does not depend on the kind, so any kind serves here.
QString WindowSettings::DataFolder() const { return ProposedSource(ReceiveSource::Kind::Tnc).Folder; }

QString WindowSettings::ArchivePath() const {
  // The folder is encoded to the file system's names for archive::ArchivePath and its answer
  // decoded back into a QString.
  return QFile::decodeName(
      QByteArray::fromStdString(archive::ArchivePath(QFile::encodeName(DataFolder()).toStdString())));
}

bool WindowSettings::ArchiveLive() const {
  StationSettings station;
  (void)LoadStationSettings(StationSettingsPath(), station);  // unreadable: the default
  // On a read failure station keeps its default-constructed Archive value.
  return station.Archive;
}

MaybeFailure WindowSettings::SetArchiveLive(bool on) {
  StationSettings station;
  const std::string path = StationSettingsPath();
  // Settings that cannot be read are not written over: the user's file stays as it is.
  if (MaybeFailure failure = LoadStationSettings(path, station)) return failure;
  // Nothing is written when the setting already has this value.
  if (station.Archive == on) return std::nullopt;
  station.Archive = on;
  return SaveStationSettings(path, station);
}

}  // namespace tarnevo5::gui
