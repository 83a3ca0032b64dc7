// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Station… and Receive > Sharing: the fields a user types, each refused with a
// message that names it when it cannot be used; the location shown in degrees and as a
// locator; sharing kept off, saying why, until the station's settings allow it; and all of
// it in the station's settings file that the command line reads too.
#include <httplib.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <mutex>
#include <thread>

#include "kiss_server.h"
#include "station_dialog.h"
#include "station_settings.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

// Reads the station's settings back from the file the window writes. A true result from
// LoadStationSettings is treated as failure, and qFatal then ends the whole run.
StationSettings Saved() {
  StationSettings settings;
  if (LoadStationSettings(StationSettingsPath(), settings)) qFatal("the station's settings cannot be read");
  return settings;
}

// Writes straight to the settings file. The tests below rely on the window reading this file when
// an action is triggered, without being reopened. A true result ends the run, as in Saved().
void Save(const StationSettings& settings) {
  if (SaveStationSettings(StationSettingsPath(), settings)) qFatal("the station's settings cannot be written");
}

/// Settings that allow sharing.
StationSettings Ready() {
  // Callsign, location and NORAD number are the fields the sharing refusals in these tests name.
  // Clearing only the callsign from these settings changes the refusal to the callsign's message.
  StationSettings settings;
  settings.Callsign = "DL1ABC";
  settings.Location = GeoPoint{48.137, 11.568};
  settings.Norad = 99999;
  return settings;
}

/// A SiDS server of the test's own on loopback: records each form posted to it and
/// answers with the status the test gives for the n-th request (1-based).
class SidsServer {
 public:
  // Registers the handler, binds to a free port on loopback, then serves from its own thread. The
  // constructor returns only once the server runs, or fails the test after 10 s.
  explicit SidsServer(std::function<int(int)> status) : status_(std::move(status)) {
    server_.Post("/api/telemetry/", [this](const httplib::Request& request, httplib::Response& response) {
      // n is taken inside the lock, so two posts arriving at once still get distinct 1-based
      // numbers; for example, the third form recorded gets n = 3.
      int n = 0;
      {
        std::lock_guard lock(mutex_);
        forms_.push_back(request.params);
        n = int(forms_.size());
      }
      // status_ is called outside the lock, so a slow answer never holds up Forms().
      response.status = status_(n);
      // This body text is what the window's status line is later expected to contain ("test says
      // no").
      if (response.status >= 400) response.set_content("frame rejected: test says no", "text/plain");
    });
    // The port is picked on bind and kept for Url(), so parallel test runs never clash on a fixed
    // port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    QVERIFY(QTest::qWaitFor([this] { return server_.is_running(); }, 10000));
  }
  ~SidsServer() {
    // stop() must come before join(), because the listening thread only returns once the server is
    // stopped.
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/telemetry/"; }
  // Returns a copy taken under the lock, since the handler thread may append while a test reads.
  std::vector<httplib::Params> Forms() const {
    std::lock_guard lock(mutex_);
    return forms_;
  }

 private:
  httplib::Server server_;
  std::function<int(int)> status_;
  int port_ = 0;
  std::thread thread_;
  // mutable so that the const Forms() can still lock it.
  mutable std::mutex mutex_;
  std::vector<httplib::Params> forms_;
};

// A missing field comes back as "(none)", so QCOMPARE shows a readable mismatch instead of an
// empty string.
std::string Field(const httplib::Params& form, const std::string& name) {
  const auto found = form.find(name);
  return found == form.end() ? std::string("(none)") : found->second;
}

}  // namespace

class StationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { UseTemporarySettings(); }
  // Saves empty settings before every test, so each test starts with sharing not allowed and no
  // NORAD number.
  void init() { Save(StationSettings{}); }
  void fieldsAreCheckedAndRefusedByName_data();
  void fieldsAreCheckedAndRefusedByName();
  void dialogShowsThePlaceBothWaysAndWhySharingIsOff();
  void stationCommandSavesWhatTheDialogSays();
  void sharingStaysOffUntilTheSettingsAllowIt();
  void settingsThatNoLongerAllowSharingTurnItOff();
  void framesReceivedAreSharedAndCounted_data();
  void framesReceivedAreSharedAndCounted();
  void shareSendsTheFramesOfALogWithTheirOwnTimes();
};

void StationTest::fieldsAreCheckedAndRefusedByName_data() {
  QTest::addColumn<QString>("callsign");
  QTest::addColumn<QString>("location");
  QTest::addColumn<QString>("norad");
  QTest::addColumn<QString>("servers");
  QTest::addColumn<QString>("refused");  // the message's start; empty: taken
  // A lower-case callsign with SSID 7 is taken; the check below expects it stored in upper case.
  QTest::newRow("all-given") << "dl1abc-7"
                             << "48.137,11.568"
                             << "99999"
                             << ""
                             << "";
  QTest::newRow("a-locator") << "DL1ABC"
                             << "JN58td"
                             << "99999"
                             << "http://127.0.0.1:8080/api/telemetry/"
                             << "";
  // All fields empty is taken: no field is required just to save the settings.
  QTest::newRow("nothing-yet") << ""
                               << ""
                               << ""
                               << ""
                               << "";
  QTest::newRow("not-a-callsign") << "ABCDEF"
                                  << ""
                                  << ""
                                  << ""
                                  << "Callsign: \"ABCDEF\" is not a callsign";
  // SSID 16 is refused, while SSID 7 in the first row is taken.
  QTest::newRow("callsign-ssid-16") << "DL1ABC-16"
                                    << ""
                                    << ""
                                    << ""
                                    << "Callsign: \"DL1ABC-16\" is not a callsign";
  QTest::newRow("latitude-91") << "DL1ABC"
                               << "91,10"
                               << ""
                               << ""
                               << "Location: latitude 91 is not -90 to 90";
  QTest::newRow("not-a-locator") << "DL1ABC"
                                 << "ZZ99zz"
                                 << ""
                                 << ""
                                 << "Location: \"ZZ99zz\" is not a Maidenhead locator";
  QTest::newRow("norad-zero") << "DL1ABC"
                              << ""
                              << "0"
                              << ""
                              << "NORAD number: \"0\" is not a catalogue number";
  QTest::newRow("norad-text") << "DL1ABC"
                              << ""
                              << "TARNEVO"
                              << ""
                              << "NORAD number: \"TARNEVO\" is not a catalogue number";
  // Only the second line is named; the https line before it passes.
  QTest::newRow("ftp-server") << "DL1ABC"
                              << ""
                              << ""
                              << "https://db.satnogs.org/api/telemetry/\nftp://example.org/"
                              << "Servers: \"ftp://example.org/\" is not an http:// or https:// address";
}

void StationTest::fieldsAreCheckedAndRefusedByName() {
  QFETCH(QString, callsign);
  QFETCH(QString, location);
  QFETCH(QString, norad);
  QFETCH(QString, servers);
  QFETCH(QString, refused);
  // ApplyStationFields returns either the new settings or the message that refuses them. The test
  // starts from empty settings, so nothing else leaks in.
  const auto applied = gui::ApplyStationFields(StationSettings{}, {callsign, location, norad, servers});
  if (!refused.isEmpty()) {
    QVERIFY(std::holds_alternative<QString>(applied));
    // startsWith lets the message go on after the part that names the field and the value.
    QVERIFY2(std::get<QString>(applied).startsWith(refused), qPrintable(std::get<QString>(applied)));
    return;
  }
  const QString* why = std::get_if<QString>(&applied);
  // get_if is used so that an unexpected refusal prints its message instead of failing blind.
  QVERIFY2(why == nullptr, qPrintable(why != nullptr ? *why : QString()));
  const StationSettings& s = std::get<StationSettings>(applied);
  QCOMPARE(QString::fromStdString(s.Callsign), callsign.toUpper());
  QCOMPARE(s.Location.has_value(), !location.isEmpty());
  // The locator gives the centre of its subsquare. JN58 starts at 10E 48N. Subsquare t (19) and
  // half a step give 10 + 19.5/12 = 11.625. Subsquare d (3) and half a step give 48 + 3.5/24 ≈
  // 48.146.
  if (location == "JN58td") {
    QVERIFY(std::abs(s.Location->Latitude - (48 + 3.5 / 24)) < 1e-9 && std::abs(s.Location->Longitude - 11.625) < 1e-9);
  }
  QCOMPARE(s.Norad.has_value(), !norad.isEmpty());
  // Each row gives either no server or exactly one taken line.
  QCOMPARE(s.Servers.size(), std::size_t(servers.isEmpty() ? 0 : 1));
}

void StationTest::dialogShowsThePlaceBothWaysAndWhySharingIsOff() {
  gui::StationDialog dialog(StationSettings{});
  auto* place = dialog.findChild<QLabel*>("Place");
  auto* sharing = dialog.findChild<QLabel*>("SharingState");
  auto* problem = dialog.findChild<QLabel*>("StationProblem");
  // With empty settings, the first missing thing named is the NORAD number.
  QVERIFY2(sharing->text().startsWith("Sharing stays off: sharing needs the satellite's NORAD catalogue number"),
           qPrintable(sharing->text()));
  dialog.findChild<QLineEdit*>("Location")->setText("48.137,11.568");
  // The label shows three decimals with a hemisphere letter, then the locator of the typed point.
  // 11.568 lies in subsquare s (11.5 to 11.583), and 48.137 lies in subsquare d.
  QCOMPARE(place->text(), QString("48.137N 11.568E, JN58sd"));
  dialog.findChild<QLineEdit*>("Location")->setText("jn58TD");
  // Mixed-case input is read as the locator JN58td and shown at its centre, as traced in the
  // previous test.
  QCOMPARE(place->text(), QString("48.146N 11.625E, JN58td"));
  dialog.findChild<QLineEdit*>("Location")->setText("-33.9,-70.7");
  // Negative values turn into S and W. For example, 180 − 70.7 = 109.3 gives field F, square 4 and
  // subsquare p (1.3 × 12 = 15.6).
  QCOMPARE(place->text(), QString("33.900S 70.700W, FF46pc"));
  dialog.findChild<QLineEdit*>("Norad")->setText("abc");
  // The problem label updates as the user types, before OK is pressed.
  QVERIFY(problem->text().startsWith("NORAD number:"));
  // OK with a field that cannot be used: refused, the dialog stays open saying why.
  dialog.show();
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  // The dialog must be shown first, so that isVisible() can tell whether the refused OK kept it
  // open.
  QVERIFY(dialog.isVisible());
  QVERIFY(problem->text().startsWith("NORAD number:"));
  dialog.findChild<QLineEdit*>("Norad")->setText("99999");
  dialog.findChild<QLineEdit*>("Callsign")->setText("DL1ABC");
  // The message goes once every field can be used again.
  QVERIFY(problem->text().isEmpty());
  QCOMPARE(sharing->text(), QString("Sharing can be turned on (Receive \u2192 Sharing)."));
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QVERIFY(!dialog.isVisible());
  // Result() holds what the accepted fields produced, here the NORAD number parsed to a long.
  QCOMPARE(dialog.Result().Norad, std::optional<long>(99999));
  QVERIFY(SharingBlocker(dialog.Result()).empty());
}

void StationTest::stationCommandSavesWhatTheDialogSays() {
  StationSettings before;
  before.DataFolder = "/srv/station";  // kept: the dialog edits only what sharing needs
  Save(before);
  // The window is opened after Save, so it starts from the DataFolder set above.
  Window w;
  // The real dialog, answered as a person would.
  DialogAnswer answer("StationDialog", [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Callsign")->setText("dl1abc");
    dialog.findChild<QLineEdit*>("Location")->setText("JN58td");
    dialog.findChild<QLineEdit*>("Norad")->setText("99999");
    dialog.findChild<QPlainTextEdit*>("Servers")->setPlainText("http://127.0.0.1:8080/api/telemetry/\n");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  // Triggering the menu opens the real dialog, which DialogAnswer fills in and confirms as soon as
  // it appears.
  w.Action("MenuStation")->trigger();
  QVERIFY(answer.Answered());
  // Read back from the file itself, which is the same file the command line reads.
  const StationSettings saved = Saved();
  QCOMPARE(saved.Callsign, std::string("DL1ABC"));
  QCOMPARE(LocatorOf(*saved.Location), std::string("JN58td"));
  QCOMPARE(saved.Norad, std::optional<long>(99999));
  // The trailing newline yields no empty server entry.
  QCOMPARE(saved.Servers, std::vector<std::string>{"http://127.0.0.1:8080/api/telemetry/"});
  QCOMPARE(saved.DataFolder, std::string("/srv/station"));
  QVERIFY(!saved.Sharing);  // set apart, in the Receive menu
  QVERIFY(w.warnings.isEmpty());
}

void StationTest::sharingStaysOffUntilTheSettingsAllowIt() {
  Window w;
  QAction* sharing = w.Action("MenuSharing");
  QVERIFY(!sharing->isChecked());  // off by default
  // With empty settings the check toggles the action back off and warns, naming the NORAD number.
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
  // The settings were changed on disk with the window still open; the new refusal naming the
  // callsign shows they are re-read on trigger.
  sharing->trigger();
  QVERIFY(!sharing->isChecked());
  QVERIFY2(w.warnings.last().startsWith("Sharing stays off: sharing needs the station's callsign"),
           qPrintable(w.warnings.last()));
  // With what it needs it goes on, in the station's settings (the command line's too), and off again.
  Save(Ready());
  // A success adds no warning, so the count stays at 2.
  sharing->trigger();
  QVERIFY(sharing->isChecked());
  QCOMPARE(w.warnings.size(), 2);
  QVERIFY(Saved().Sharing);
  // The second window only learns the state from the settings file.
  Window second;  // a window opened later shows it on
  QVERIFY(second.Action("MenuSharing")->isChecked());
  // Turning it off is also written through to the file.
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
    // Stands in for the dialog: the same fields are applied with the NORAD number left empty.
    // std::get expects them to be taken.
    const auto applied = gui::ApplyStationFields(settings, {"DL1ABC", "JN58td", "", ""});
    return std::get<StationSettings>(applied);
  });
  // Saving settings that no longer allow sharing switches the menu and the saved Sharing off
  // together.
  w.Action("MenuStation")->trigger();
  QVERIFY(!w.Action("MenuSharing")->isChecked());
  QVERIFY(!Saved().Sharing);
  QVERIFY(!Saved().Norad.has_value());
}

void StationTest::framesReceivedAreSharedAndCounted_data() {
  QTest::addColumn<int>("refusedRequest");  // the request answered 400 with a message; 0: none
  QTest::newRow("all-taken") << 0;
  QTest::newRow("the-last-refused") << 3;  // the latest answer's message is shown until a success
}

void StationTest::framesReceivedAreSharedAndCounted() {
  QFETCH(int, refusedRequest);
  // The status is 400 only for the data row's request number; 0 never matches, because numbering
  // starts at 1.
  SidsServer server([refusedRequest](int n) { return n == refusedRequest ? 400 : 201; });
  Folder data;
  StationSettings station = Ready();
  // encodeName turns the folder path into the local 8-bit form that the std::string field holds.
  station.DataFolder = QFile::encodeName(data.Path("station")).toStdString();
  station.Servers = {server.Url()};
  station.Sharing = true;
  Save(station);
  // A KISS server the window connects to as its TNC.
  testing::KissServer tnc;
  Window w;
  QVERIFY(w.Action("MenuSharing")->isChecked());
  qint64 now = 1797170400000;  // 13 December 2026, 14:00:00.000 UTC
  // The clock reads now by reference, so each frame is stamped with the value set just before it
  // is sent.
  w.form.SetClock([&] { return now; });
  gui::ReceiveSource source;
  source.Port = static_cast<quint16>(tnc.PortNumber());
  source.Folder = data.Path("station");
  w.nextSource = source;
  w.Action("MenuReceiveTnc")->trigger();
  // Waits for the window's connection before any frame is sent.
  QVERIFY(QTest::qWaitFor([&] { return tnc.Accept(0); }, 10000));
  // Three of the satellite's frames and another station's, which is not shared.
  std::vector<loggen::Bytes> sent;
  for (int k = 0; k < 3; ++k) {
    loggen::Bytes kiss;
    const loggen::Bytes frame = loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(k), 0x05, 0, 0, 1});
    loggen::AppendKiss(kiss, frame);
    sent.push_back(frame);
    // For example, k = 1 gives the start plus 20 800 ms, which appears as ":20.800Z" in the form
    // below.
    now = 1797170400000 + k * 20'000 + 800;
    QVERIFY(tnc.Send(kiss));
    // Waiting for each record before the next send keeps every frame paired with its own clock
    // value.
    QTRY_COMPARE(w.form.Records().size(), std::size_t(k + 1));
    if (k == 1) {
      loggen::Bytes other;
      // A frame from another station, sent between the satellite's frames. The form count of 3
      // below shows it is not shared.
      loggen::AppendKiss(other, loggen::Frame(0, "APRS", 0, "DL9XYZ", 0, {'h', 'i'}));
      QVERIFY(tnc.Send(other));
    }
  }
  // Posting happens off the receive path, so the forms are awaited with a long timeout.
  QTRY_VERIFY_WITH_TIMEOUT(server.Forms().size() == 3, 20000);
  const std::vector<httplib::Params> forms = server.Forms();
  for (int k = 0; k < 3; ++k) {
    const httplib::Params& form = forms[std::size_t(k)];
    // The form carries the NORAD number and the callsign from the settings, not anything from the
    // frame.
    QCOMPARE(Field(form, "noradID"), std::string("99999"));
    QCOMPARE(Field(form, "source"), std::string("DL1ABC"));
    QCOMPARE(Field(form, "timestamp"), "2026-12-13T14:00:" +
                                           std::string(k == 0   ? "00"
                                                       : k == 1 ? "20"
                                                                : "40") +
                                           ".800Z");
    // The AX.25 frame without the KISS command byte, in upper-case hexadecimal.
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(sent[std::size_t(k)].data()) + 1,
                                      qsizetype(sent[std::size_t(k)].size()) - 1)
                               .toHex()
                               .toUpper();
    QCOMPARE(QByteArray::fromStdString(Field(form, "frame")), hex);
    // The location is sent as three decimals with a hemisphere letter, as the dialog shows it.
    QCOMPARE(Field(form, "latitude"), std::string("48.137N"));
    QCOMPARE(Field(form, "longitude"), std::string("11.568E"));
  }
  // The status line counts them, and says why the server refused one.
  const QString expected = refusedRequest == 0 ? QString("shared 3 \u00B7 queued 0 \u00B7 refused 0")
                                               : QString("shared 2 \u00B7 queued 0 \u00B7 refused 1");
  // With request 3 refused, two frames count as shared and one as refused; nothing stays queued.
  QTRY_VERIFY2(w.Find<QLabel>("ShareStatus")->text().startsWith(expected),
               qPrintable(w.Find<QLabel>("ShareStatus")->text()));
  QVERIFY(w.Find<QLabel>("ShareStatus")->isVisible());
  // The server's own message is part of the status line.
  if (refusedRequest != 0)
    QVERIFY2(w.Find<QLabel>("ShareStatus")->text().contains("test says no"),
             qPrintable(w.Find<QLabel>("ShareStatus")->text()));
  // Turned off, the line goes; nothing more is sent.
  w.Action("MenuSharing")->trigger();
  // Switching sharing off hides the status line.
  QVERIFY(!w.Find<QLabel>("ShareStatus")->isVisible());
  w.Stop();
  // Stopping after sharing was switched off brings no further posts.
  QCOMPARE(server.Forms().size(), std::size_t{3});
}

void StationTest::shareSendsTheFramesOfALogWithTheirOwnTimes() {
  // Every post is accepted in this test.
  SidsServer server([](int) { return 201; });
  Folder data;
  // A log of three records with stamps, so that each frame's time comes from the log rather than
  // the clock.
  const QString log = data.Write("pass.kss", TelemetryLog(CountingPayloads(3), true));
  Window w;
  // Answers the file choice with the log, so no dialog is shown.
  w.form.SetShareDialog([&](QWidget*, const QStringList&) { return QStringList{log}; });
  // Not while the settings do not allow it: said, and nothing asked.
  w.Action("MenuShare")->trigger();
  // With empty settings, the share command warns and never asks for files.
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].startsWith("Nothing can be shared: sharing needs the satellite's NORAD catalogue number"),
           qPrintable(w.warnings[0]));
  StationSettings station = Ready();
  station.DataFolder = QFile::encodeName(data.Path("station")).toStdString();
  station.Servers = {server.Url()};
  station.Sharing = true;
  Save(station);
  // The saved settings already allow sharing; setChecked only aligns the menu with them.
  w.Action("MenuSharing")->setChecked(true);
  QSignalSpy queued(&w.form, &gui::Form1::ShareQueued);
  w.Action("MenuShare")->trigger();
  // ShareQueued reports, per file, how many frames went to the queue.
  QVERIFY(queued.wait(20000));
  const auto outcome = queued.front().front().value<gui::ShareOutcome>();
  QCOMPARE(outcome.Lines, QStringList{"pass.kss: 3 frames queued for sharing"});
  QTRY_VERIFY_WITH_TIMEOUT(server.Forms().size() == 3, 20000);
  // Each with the time its stamp gives (10 March 2009, 14:22:07 UTC, then every 20 s).
  const std::vector<httplib::Params> forms = server.Forms();
  QCOMPARE(Field(forms[0], "timestamp"), std::string("2009-03-10T14:22:07.000Z"));
  QCOMPARE(Field(forms[1], "timestamp"), std::string("2009-03-10T14:22:27.000Z"));
  QCOMPARE(Field(forms[2], "timestamp"), std::string("2009-03-10T14:22:47.000Z"));
  // The status line counts these shares in the same way as frames received live.
  QTRY_VERIFY(w.Find<QLabel>("ShareStatus")->text().startsWith("shared 3 \u00B7 queued 0 \u00B7 refused 0"));
  // Shared again: each frame is queued once, and nothing more is sent.
  w.Action("MenuShare")->trigger();
  // The same log shared twice is reported again, but its frames are not queued a second time.
  QVERIFY(queued.wait(20000));
  // A short wait gives any stray post time to arrive before the count is checked.
  QTest::qWait(300);
  QCOMPARE(server.Forms().size(), std::size_t{3});
  // A repeated share is not treated as a refusal, so no warning is added.
  QCOMPARE(w.warnings.size(), 1);
}

// QTEST_MAIN creates the application the windows need, then runs each private slot as a test,
// calling init() before each one.
QTEST_MAIN(StationTest)
#include "station_test.moc"
