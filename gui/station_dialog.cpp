// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnevo5::gui {

namespace {

// Three decimals of the absolute value, then the hemisphere letter: -11.5681 with 'E' and 'W'
// gives "11.568W".
QString Degrees(double value, char positive, char negative) {
  return QStringLiteral("%1%2").arg(std::abs(value), 0, 'f', 3).arg(QLatin1Char(value < 0 ? negative : positive));
}

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// For latitude 48.137 and longitude 11.568 this gives "48.137N 11.568E, " followed by the locator
// LocatorOf computes for the point.
QString LocationText(GeoPoint point) {
  return QStringLiteral("%1 %2, %3")
      .arg(Degrees(point.Latitude, 'N', 'S'), Degrees(point.Longitude, 'E', 'W'), FromStd(LocatorOf(point)));
}

StationFields FieldsOf(const StationSettings& settings) {
  StationFields fields;
  fields.Callsign = FromStd(settings.Callsign);
  // Five decimals with a bare comma, in the same form as the field's placeholder; with no location
  // the field stays empty.
  if (settings.Location)
    fields.Location = QStringLiteral("%1,%2")
                          .arg(settings.Location->Latitude, 0, 'f', 5)
                          .arg(settings.Location->Longitude, 0, 'f', 5);
  if (settings.Norad) fields.Norad = QString::number(*settings.Norad);
  QStringList servers;
  for (const std::string& server : settings.Servers) servers << FromStd(server);
  // One server a line, the form ApplyStationFields splits on '\n'.
  fields.Servers = servers.join('\n');
  return fields;
}

std::variant<StationSettings, QString> ApplyStationFields(StationSettings settings, const StationFields& fields) {
  // Trimmed and upper-cased before the check, so " dl1abc" is checked and stored as "DL1ABC"; an
  // empty field passes and clears the callsign.
  const QString call = fields.Callsign.trimmed().toUpper();
  if (!call.isEmpty() && !ValidCallsign(call.toStdString()))
    return StationDialog::tr(
               "Callsign: \"%1\" is not a callsign (3 to 6 letters and digits, a digit among them, "
               "then perhaps -0 to -15)")
        .arg(call);
  settings.Callsign = call.toStdString();

  const QString place = fields.Location.trimmed();
  // Cleared first so that an empty field leaves no location; settings is a copy, so a refusal
  // below leaves the caller's settings untouched.
  settings.Location.reset();
  if (!place.isEmpty()) {
    std::string why;
    // ParseLocation leaves an empty optional on failure and puts its reason in why, which the
    // message quotes.
    settings.Location = ParseLocation(place.toStdString(), why);
    if (!settings.Location) return StationDialog::tr("Location: %1").arg(FromStd(why));
  }

  const QString norad = fields.Norad.trimmed();
  settings.Norad.reset();
  if (!norad.isEmpty()) {
    // Text ParseNorad cannot use gives an empty optional, which refuses the field.
    settings.Norad = ParseNorad(norad.toStdString());
    if (!settings.Norad)
      return StationDialog::tr("NORAD number: \"%1\" is not a catalogue number (1 to 999999999)").arg(norad);
  }

  // The list is rebuilt from scratch: blank lines are skipped, and the first line that is not a
  // valid address refuses the whole list.
  settings.Servers.clear();
  for (const QString& line : fields.Servers.split('\n')) {
    const QString server = line.trimmed();
    if (server.isEmpty()) continue;
    if (!ValidServerUrl(server.toStdString()))
      return StationDialog::tr("Servers: \"%1\" is not an http:// or https:// address").arg(server);
    settings.Servers.push_back(server.toStdString());
  }
  // Settings that no longer allow sharing turn it off; the dialog and the menu say why.
  if (settings.Sharing && !SharingBlocker(settings).empty()) settings.Sharing = false;
  return settings;
}

QString SharingText(const StationSettings& settings) {
  const std::string blocker = SharingBlocker(settings);
  // A blocker is reported whatever the Sharing flag says; only without one does the flag choose
  // between on and can be turned on.
  if (!blocker.empty()) return StationDialog::tr("Sharing stays off: %1.").arg(FromStd(blocker));
  return settings.Sharing ? StationDialog::tr("Sharing is on (Receive \u2192 Sharing).")
                          : StationDialog::tr("Sharing can be turned on (Receive \u2192 Sharing).");
}

// result_ starts as the given settings, so after Cancel Result() still returns them unchanged, and
// every check applies the fields on top of them.
StationDialog::StationDialog(const StationSettings& settings, QWidget* parent) : QDialog(parent), result_(settings) {
  setObjectName(QStringLiteral("StationDialog"));
  setWindowTitle(tr("Station"));
  const StationFields fields = FieldsOf(settings);
  callsign_ = new QLineEdit(fields.Callsign);
  callsign_->setObjectName(QStringLiteral("Callsign"));
  location_ = new QLineEdit(fields.Location);
  location_->setObjectName(QStringLiteral("Location"));
  location_->setPlaceholderText(tr("48.137,11.568 or JN58td"));
  place_ = new QLabel;
  place_->setObjectName(QStringLiteral("Place"));
  norad_ = new QLineEdit(fields.Norad);
  norad_->setObjectName(QStringLiteral("Norad"));
  servers_ = new QPlainTextEdit(fields.Servers);
  servers_->setObjectName(QStringLiteral("Servers"));
  // The view's size is passed explicitly because a string_view need not end in a null character.
  servers_->setPlaceholderText(QString::fromUtf8(kSatnogsTelemetryUrl.data(), qsizetype(kSatnogsTelemetryUrl.size())));
  // Tab moves focus on to the buttons instead of typing a tab character into the server list.
  servers_->setTabChangesFocus(true);
  servers_->setMaximumHeight(80);
  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("StationProblem"));
  problem_->setWordWrap(true);
  sharing_ = new QLabel;
  sharing_->setObjectName(QStringLiteral("SharingState"));
  sharing_->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(tr("&Callsign:"), callsign_);
  form->addRow(tr("&Location:"), location_);
  // A row with no label puts the parsed place directly under the Location field.
  form->addRow(QString(), place_);
  form->addRow(tr("&NORAD number:"), norad_);
  form->addRow(tr("&Servers:"), servers_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(sharing_);
  layout->addWidget(buttons);
  for (QLineEdit* edit : {callsign_, location_, norad_})
    connect(edit, &QLineEdit::textChanged, this, &StationDialog::FieldsChanged);
  connect(servers_, &QPlainTextEdit::textChanged, this, &StationDialog::FieldsChanged);
  // Run once here so that the place, problem and sharing labels are filled before the dialog is
  // first shown and sized.
  FieldsChanged();
  resize(460, sizeHint().height());
}

StationFields StationDialog::Fields() const {
  // The values are listed in the order of StationFields' members.
  return {callsign_->text(), location_->text(), norad_->text(), servers_->toPlainText()};
}

void StationDialog::FieldsChanged() {
  std::string why;
  const QString place = location_->text().trimmed();
  // The location is parsed on its own so that its place or reason shows even when
  // ApplyStationFields stops at an earlier field such as the callsign; an empty field leaves why
  // empty and clears the label.
  const std::optional<GeoPoint> point = place.isEmpty() ? std::nullopt : ParseLocation(place.toStdString(), why);
  place_->setText(point ? LocationText(*point) : FromStd(why));
  // A dry run: result_ changes only in accept, so this applies the fields to the dialog's starting
  // settings without keeping the result.
  const auto applied = ApplyStationFields(result_, Fields());
  if (const auto* problem = std::get_if<QString>(&applied)) {
    problem_->setText(*problem);
    sharing_->setText(tr("Sharing stays off until the settings can be used."));
  } else {
    problem_->clear();
    sharing_->setText(SharingText(std::get<StationSettings>(applied)));
  }
}

// The fields are checked again here, so OK never ends the dialog with settings that would be
// refused.
void StationDialog::accept() {
  const auto applied = ApplyStationFields(result_, Fields());
  if (const auto* problem = std::get_if<QString>(&applied)) {
    problem_->setText(*problem);  // refused: the dialog stays, saying why
    return;
  }
  // Only a successful application replaces result_, just before the dialog closes as accepted.
  result_ = std::get<StationSettings>(applied);
  QDialog::accept();
}

}  // namespace tarnevo5::gui
