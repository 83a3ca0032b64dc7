// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings > Station…: what sharing frames with the community network needs, in the
// station's settings that both programs read: the callsign, the location (degrees or a
// Maidenhead locator, both shown), the satellite's NORAD number, the servers. Anything
// that cannot be used is refused with a message naming it; sharing stays off, and the
// dialog says why, until the settings allow it.

#include <QDialog>
#include <QString>

#include <variant>

#include "station_settings.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarnevo5::gui {

/// The dialog's fields as typed.
struct StationFields {
  QString Callsign;
  QString Location;  ///< "48.137,11.568" or "JN58td"; empty: none
  QString Norad;     ///< empty: none
  QString Servers;   ///< one a line; none: SatNOGS DB's
};

/// The fields of settings, as the dialog shows them.
StationFields FieldsOf(const StationSettings& settings);
/// The settings with the fields applied, or why they cannot be (naming the field). Sharing
/// is turned off when the settings no longer allow it.
std::variant<StationSettings, QString> ApplyStationFields(StationSettings settings, const StationFields& fields);
/// "48.137N 11.568E, JN58td": a place in both forms.
QString LocationText(GeoPoint point);
/// What the dialog says of sharing with these settings: on, off, or why it cannot be on.
QString SharingText(const StationSettings& settings);

class StationDialog : public QDialog {
  Q_OBJECT

 public:
  explicit StationDialog(const StationSettings& settings, QWidget* parent = nullptr);
  /// After OK: the settings as the fields say.
  const StationSettings& Result() const { return result_; }

  void accept() override;

 private:
  void FieldsChanged();
  StationFields Fields() const;

  StationSettings result_;
  QLineEdit* callsign_;
  QLineEdit* location_;
  QLabel* place_;
  QLineEdit* norad_;
  QPlainTextEdit* servers_;
  QLabel* problem_;
  QLabel* sharing_;
};

}  // namespace tarnevo5::gui
