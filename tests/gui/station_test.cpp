// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Station… and Receive > Sharing: the fields a user types, each refused with a
// message that names it when it cannot be used; the location shown in degrees and as a
// locator; sharing kept off, saying why, until the station's settings allow it; and all of
// it in the station's settings file that the command line reads too.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "station_dialog.h"
#include "station_settings.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

StationSettings Saved() {
  StationSettings settings;
  if (LoadStationSettings(StationSettingsPath(), settings)) qFatal("the station's settings cannot be read");
  return settings;
}

void Save(const StationSettings& settings) {
  if (SaveStationSettings(StationSettingsPath(), settings)) qFatal("the station's settings cannot be written");
}

/// Settings that allow sharing.
StationSettings Ready() {
  StationSettings settings;
  settings.Callsign = "DL1ABC";
  settings.Location = GeoPoint{48.137, 11.568};
  settings.Norad = 99999;
  return settings;
}

}  // namespace

class StationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { UseTemporarySettings(); }
  void init() { Save(StationSettings{}); }
  void fieldsAreCheckedAndRefusedByName_data();
  void fieldsAreCheckedAndRefusedByName();
  void dialogShowsThePlaceBothWaysAndWhySharingIsOff();
  void stationCommandSavesWhatTheDialogSays();
  void sharingStaysOffUntilTheSettingsAllowIt();
  void settingsThatNoLongerAllowSharingTurnItOff();
};

void StationTest::fieldsAreCheckedAndRefusedByName_data() {
  QTest::addColumn<QString>("callsign");
  QTest::addColumn<QString>("location");
  QTest::addColumn<QString>("norad");
  QTest::addColumn<QString>("servers");
  QTest::addColumn<QString>("refused");  // the message's start; empty: taken
  QTest::newRow("all-given") << "dl1abc-7" << "48.137,11.568" << "99999" << "" << "";
  QTest::newRow("a-locator") << "DL1ABC" << "JN58td" << "99999" << "http://127.0.0.1:8080/api/telemetry/" << "";
  QTest::newRow("nothing-yet") << "" << "" << "" << "" << "";
  QTest::newRow("not-a-callsign") << "ABCDEF" << "" << "" << "" << "Callsign: \"ABCDEF\" is not a callsign";
  QTest::newRow("callsign-ssid-16") << "DL1ABC-16" << "" << "" << "" << "Callsign: \"DL1ABC-16\" is not a callsign";
  QTest::newRow("latitude-91") << "DL1ABC" << "91,10" << "" << "" << "Location: latitude 91 is not -90 to 90";
  QTest::newRow("not-a-locator") << "DL1ABC" << "ZZ99zz" << "" << "" << "Location: \"ZZ99zz\" is not a Maidenhead locator";
  QTest::newRow("norad-zero") << "DL1ABC" << "" << "0" << "" << "NORAD number: \"0\" is not a catalogue number";
  QTest::newRow("norad-text") << "DL1ABC" << "" << "TARNEVO" << "" << "NORAD number: \"TARNEVO\" is not a catalogue number";
  QTest::newRow("ftp-server") << "DL1ABC" << "" << "" << "https://db.satnogs.org/api/telemetry/\nftp://example.org/"
                              << "Servers: \"ftp://example.org/\" is not an http:// or https:// address";
}

void StationTest::fieldsAreCheckedAndRefusedByName() {
  QFETCH(QString, callsign);
  QFETCH(QString, location);
  QFETCH(QString, norad);
  QFETCH(QString, servers);
  QFETCH(QString, refused);
  const auto applied = gui::ApplyStationFields(StationSettings{}, {callsign, location, norad, servers});
  if (!refused.isEmpty()) {
    QVERIFY(std::holds_alternative<QString>(applied));
    QVERIFY2(std::get<QString>(applied).startsWith(refused), qPrintable(std::get<QString>(applied)));
    return;
  }
  const QString* why = std::get_if<QString>(&applied);
  QVERIFY2(why == nullptr, qPrintable(why != nullptr ? *why : QString()));
  const StationSettings& s = std::get<StationSettings>(applied);
  QCOMPARE(QString::fromStdString(s.Callsign), callsign.toUpper());
  QCOMPARE(s.Location.has_value(), !location.isEmpty());
  if (location == "JN58td") {
    QVERIFY(std::abs(s.Location->Latitude - (48 + 3.5 / 24)) < 1e-9 && std::abs(s.Location->Longitude - 11.625) < 1e-9);
  }
  QCOMPARE(s.Norad.has_value(), !norad.isEmpty());
  QCOMPARE(s.Servers.size(), std::size_t(servers.isEmpty() ? 0 : 1));
}

void StationTest::dialogShowsThePlaceBothWaysAndWhySharingIsOff() {
  gui::StationDialog dialog(StationSettings{});
  auto* place = dialog.findChild<QLabel*>("Place");
  auto* sharing = dialog.findChild<QLabel*>("SharingState");
  auto* problem = dialog.findChild<QLabel*>("StationProblem");
  QVERIFY2(sharing->text().startsWith("Sharing stays off: sharing needs the satellite's NORAD catalogue number"),
           qPrintable(sharing->text()));
  dialog.findChild<QLineEdit*>("Location")->setText("48.137,11.568");
  QCOMPARE(place->text(), QString("48.137N 11.568E, JN58sd"));
  dialog.findChild<QLineEdit*>("Location")->setText("jn58TD");
  QCOMPARE(place->text(), QString("48.146N 11.625E, JN58td"));
  dialog.findChild<QLineEdit*>("Location")->setText("-33.9,-70.7");
  QCOMPARE(place->text(), QString("33.900S 70.700W, FF46pc"));
  dialog.findChild<QLineEdit*>("Norad")->setText("abc");
  QVERIFY(problem->text().startsWith("NORAD number:"));
  // OK with a field that cannot be used: refused, the dialog stays open saying why.
  dialog.show();
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QVERIFY(dialog.isVisible());
  QVERIFY(problem->text().startsWith("NORAD number:"));
  dialog.findChild<QLineEdit*>("Norad")->setText("99999");
  dialog.findChild<QLineEdit*>("Callsign")->setText("DL1ABC");
  QVERIFY(problem->text().isEmpty());
  QCOMPARE(sharing->text(), QString("Sharing can be turned on (Receive \u2192 Sharing)."));
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.Result().Norad, std::optional<long>(99999));
  QVERIFY(SharingBlocker(dialog.Result()).empty());
}

void StationTest::stationCommandSavesWhatTheDialogSays() {
  StationSettings before;
  before.DataFolder = "/srv/station";  // kept: the dialog edits only what sharing needs
  Save(before);
  Window w;
  // The real dialog, answered as a person would.
  DialogAnswer answer("StationDialog", [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Callsign")->setText("dl1abc");
    dialog.findChild<QLineEdit*>("Location")->setText("JN58td");
    dialog.findChild<QLineEdit*>("Norad")->setText("99999");
    dialog.findChild<QPlainTextEdit*>("Servers")->setPlainText("http://127.0.0.1:8080/api/telemetry/\n");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  w.Action("MenuStation")->trigger();
  QVERIFY(answer.Answered());
  const StationSettings saved = Saved();
  QCOMPARE(saved.Callsign, std::string("DL1ABC"));
  QCOMPARE(LocatorOf(*saved.Location), std::string("JN58td"));
  QCOMPARE(saved.Norad, std::optional<long>(99999));
  QCOMPARE(saved.Servers, std::vector<std::string>{"http://127.0.0.1:8080/api/telemetry/"});
  QCOMPARE(saved.DataFolder, std::string("/srv/station"));
  QVERIFY(!saved.Sharing);  // set apart, in the Receive menu
  QVERIFY(w.warnings.isEmpty());
}

void StationTest::sharingStaysOffUntilTheSettingsAllowIt() {
  Window w;
  QAction* sharing = w.Action("MenuSharing");
  QVERIFY(!sharing->isChecked());  // off by default
  sharing->trigger();
  QVERIFY(!sharing->isChecked());
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].startsWith("Sharing stays off: sharing needs the satellite's NORAD catalogue number"),
           qPrintable(w.warnings[0]));
  QVERIFY(!Saved().Sharing);
  // Without a callsign it is refused for that, naming it.
  StationSettings noCall = Ready();
  noCall.Callsign.clear();
  Save(noCall);
  sharing->trigger();
  QVERIFY(!sharing->isChecked());
  QVERIFY2(w.warnings.last().startsWith("Sharing stays off: sharing needs the station's callsign"), qPrintable(w.warnings.last()));
  // With what it needs it goes on, in the station's settings (the command line's too), and off again.
  Save(Ready());
  sharing->trigger();
  QVERIFY(sharing->isChecked());
  QCOMPARE(w.warnings.size(), 2);
  QVERIFY(Saved().Sharing);
  Window second;  // a window opened later shows it on
  QVERIFY(second.Action("MenuSharing")->isChecked());
  sharing->trigger();
  QVERIFY(!sharing->isChecked());
  QVERIFY(!Saved().Sharing);
}

void StationTest::settingsThatNoLongerAllowSharingTurnItOff() {
  StationSettings on = Ready();
  on.Sharing = true;
  Save(on);
  Window w;
  QVERIFY(w.Action("MenuSharing")->isChecked());
  // The NORAD number taken out in the dialog: sharing goes off with it.
  w.form.SetStationDialog([](QWidget*, const StationSettings& settings) -> std::optional<StationSettings> {
    const auto applied = gui::ApplyStationFields(settings, {"DL1ABC", "JN58td", "", ""});
    return std::get<StationSettings>(applied);
  });
  w.Action("MenuStation")->trigger();
  QVERIFY(!w.Action("MenuSharing")->isChecked());
  QVERIFY(!Saved().Sharing);
  QVERIFY(!Saved().Norad.has_value());
}

QTEST_MAIN(StationTest)
#include "station_test.moc"
