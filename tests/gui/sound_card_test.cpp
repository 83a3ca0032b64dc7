// SPDX-License-Identifier: GPL-3.0-or-later
// Live reception in the window from a sound card: a PulseAudio server of the test's own
// plays a recording of a pass into its default input, which the window reads through
// Qt Multimedia and demodulates. No device is imitated.
#include <QApplication>
#include <QAudioDevice>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QStatusBar>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "decoder_report.h"
#include "direwolf.h"
#include "level_meter.h"
#include "log_reader.h"
#include "receive_dialog.h"
#include "receiving_session.h"
#include "sound_server.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

constexpr int kRate = 44100;
constexpr int kBytesPerSecond = 2 * kRate;
// The pass is played four times as fast as it was recorded: a minute of it in 15 s.
constexpr double kSpeed = 4;

/// Samples of a 16-bit mono WAV, without its header.
std::string SamplesOf(const std::string& wav) {
  const std::string bytes = testing::ReadWholeFile(wav);
  return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

/// A quiet tone (-20 dBFS) of this many samples, for the window to hear before the pass;
/// with amplitude 32767 or more, a square wave that clips. The same on every channel.
std::string Tone(int length = kRate, int channels = 1, int amplitude = 3277) {
  std::string samples;
  for (int i = 0; i < length; ++i) {
    const double wave = std::sin(2 * 3.14159265 * 1000 * i / kRate);
    const auto v = static_cast<std::int16_t>(amplitude >= 32767 ? (wave >= 0 ? 32767 : -32768) : amplitude * wave);
    for (int c = 0; c < channels; ++c) {
      samples += static_cast<char>(v & 0xFF);
      samples += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return samples;
}

/// Mono samples on one channel of a stereo pair (1 left, 2 right), silence on the other.
std::string OnChannel(const std::string& mono, int channel) {
  std::string stereo;
  for (std::size_t at = 0; at + 1 < mono.size(); at += 2) {
    const std::string sample = mono.substr(at, 2);
    stereo += channel == 1 ? sample + std::string(2, '\0') : std::string(2, '\0') + sample;
  }
  return stereo;
}

/// Plays a tone into an input, a piece at a time and letting the window's events run,
/// until the window's level meter shows it: what is played before a program records is lost.
bool Heard(testing::SoundServer& server, const gui::LevelMeter& meter, const std::string& input = "radio",
           int channels = 1) {
  const std::string piece = Tone(kRate / 20, channels);
  for (int i = 0; i < 400; ++i) {
    if (!server.Play(piece, kBytesPerSecond * channels, 1, input)) return false;
    QTest::qWait(50);
    if (meter.PeakDbfs() > -30 && meter.PeakDbfs() < -10) return true;
  }
  return false;
}

/// Plays samples on a thread of its own, so that the window's events go on meanwhile.
class Player {
 public:
  Player(testing::SoundServer& server, std::string samples, const std::string& input = "radio", int channels = 1)
      : thread_([&server, samples = std::move(samples), input, channels, this] {
          played_ = server.Play(samples, kBytesPerSecond * channels, kSpeed, input);
        }) {}
  ~Player() { thread_.join(); }
  bool Played() {
    thread_.join();
    thread_ = std::thread([] {});
    return played_;
  }

 private:
  std::thread thread_;
  bool played_ = false;
};

/// The sound server's input with this id, once Qt lists it.
std::optional<QAudioDevice> InputWithId(const QByteArray& id) {
  std::optional<QAudioDevice> found;
  const bool listed = QTest::qWaitFor(
      [&] {
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
          if (device.id() == id) found = device;
        return found.has_value();
      },
      10000);
  return listed ? found : std::nullopt;
}

/// Receiving from the default input, or the one with this id.
gui::ReceiveSource SoundCard(const QString& folder, const QByteArray& id = {}) {
  const QAudioDevice input =
      id.isEmpty() ? QMediaDevices::defaultAudioInput() : InputWithId(id).value_or(QAudioDevice());
  gui::ReceiveSource source;
  source.Type = gui::ReceiveSource::Kind::SoundCard;
  source.Device = input.id();
  source.DeviceName = input.description();
  source.Folder = folder;
  return source;
}

QString TodaysLog(const QString& folder) {
  return QString::fromStdString(
      DailyLogPath(folder.toStdString(), static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch())));
}

}  // namespace

class SoundCardTest : public QObject {
  Q_OBJECT

 public:
  SoundCardTest(testing::SoundServer& server, std::optional<std::string> failure)
      : server_(server), failure_(std::move(failure)) {}

 private Q_SLOTS:
  void init() {
    if (failure_) QSKIP(qPrintable(QString::fromStdString("no sound server: " + *failure_)));
    if (!testing::OnPath("gen_packets")) QSKIP("gen_packets is not installed (Debian package direwolf)");
  }
  void passOf300FramesArrivesAsItIsHeard();
  void levelMeterFallsToSilenceWhenSamplesStop();
  void channelOfAStereoCard_data();
  void channelOfAStereoCard();
  void dialogOffersTheChannelsOfAStereoCard();
  void longCardNameLeavesTheCountsInSight();
  void cardThatGoesAwayStopsReceptionKeepingWhatCame();
  // Last: the sound server is gone afterwards.
  void soundSystemThatGoesAwayEndsReceptionKeepingEverything();

 private:
  /// A stereo input, added once for the tests that need it; the reason when it cannot be.
  std::optional<std::string> AddStereoInput() {
    if (!stereoAdded_) stereoFailure_ = server_.AddInput("stereo", 2);
    stereoAdded_ = true;
    return stereoFailure_;
  }

  testing::SoundServer& server_;
  std::optional<std::string> failure_;
  bool stereoAdded_ = false;
  std::optional<std::string> stereoFailure_;
};

void SoundCardTest::passOf300FramesArrivesAsItIsHeard() {
  constexpr int kFrames = 300;
  Folder folder;
  const std::string wav = QFile::encodeName(folder.Path("pass.wav")).toStdString();
  if (const auto failure = testing::GenPackets(PassPackets(kFrames), wav)) QFAIL(failure->c_str());

  Window w;
  w.nextSource = SoundCard(folder.Path("logs"));
  QVERIFY2(w.nextSource->Device == "radio", w.nextSource->Device.constData());
  w.Action("MenuReceiveSoundCard")->trigger();
  QVERIFY(w.form.IsReceiving());
  QCOMPARE(w.form.Receiving().State(), QString("listening"));
  auto* meter = w.Find<gui::LevelMeter>("LevelMeter");
  QVERIFY(meter->isVisible());

  // The card is heard once the tone's level shows; then the pass is played.
  QVERIFY2(Heard(server_, *meter), qPrintable(QString::fromStdString(server_.Log())));
  Player pass(server_, SamplesOf(wav) + std::string(std::size_t{kRate} * 2, '\0'));
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Records().size(), std::size_t{kFrames}, 100000);
  QVERIFY(pass.Played());
  QVERIFY(ShowsThePass(w.form, kFrames));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{kFrames});
  QCOMPARE(w.Text("Text2"), QString("#%1 / %1").arg(kFrames));
  QVERIFY2(w.Find<QLabel>("ReceiveStatus")->text().contains("300 telemetry records"),
           qPrintable(w.Find<QLabel>("ReceiveStatus")->text()));

  const QStringList received = Shown(w.form);
  const QString log = w.form.Receiving().SaveLog();
  w.Stop();
  // The day's log reopens to the same records, with the stamps they were heard at, and
  // its report is the command line's.
  QCOMPARE(Shown(w.form), received);
  QCOMPARE(w.Text("Text4"), log);
  QCOMPARE(log, TodaysLog(folder.Path("logs")));
  QCOMPARE(WindowReport(log), DecoderReport(log));
  QVERIFY(w.warnings.isEmpty());
}

// The input stops delivering samples (its cable pulled, the radio off): the meter falls to
// silence and says so, the clipping mark included, instead of showing the last level.
void SoundCardTest::levelMeterFallsToSilenceWhenSamplesStop() {
  Folder folder;
  Window w;
  w.nextSource = SoundCard(folder.Path("logs"));
  w.Action("MenuReceiveSoundCard")->trigger();
  auto* meter = w.Find<gui::LevelMeter>("LevelMeter");
  const std::string clipping = Tone(kRate / 20, 1, 32767);
  for (int i = 0; i < 400 && !meter->Clipping(); ++i) {
    QVERIFY(server_.Play(clipping, kBytesPerSecond, 1));
    QTest::qWait(50);
  }
  QVERIFY(meter->Clipping());
  QCOMPARE(meter->toolTip(), QString("Input level: 0.0 dBFS, clipping"));
  // Nothing more is played: the card delivers nothing.
  QTRY_COMPARE_WITH_TIMEOUT(meter->toolTip(), QString("Input level: no signal"), 3000);
  QVERIFY(meter->PeakDbfs() <= -60);
  QVERIFY(!meter->Clipping());
  // Drawn so: no red of the clipping mark.
  const QImage drawn = meter->grab().toImage();
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      QVERIFY2(!(c.red() > 180 && c.green() < 80 && c.blue() < 80), qPrintable(QString("red at %1,%2").arg(x).arg(y)));
    }
  // Sound again: the level again.
  QVERIFY(Heard(server_, *meter));
  QVERIFY(meter->toolTip().startsWith("Input level: -"));
}

void SoundCardTest::channelOfAStereoCard_data() {
  QTest::addColumn<int>("channel");
  QTest::addColumn<int>("records");
  QTest::newRow("right-carries-the-pass") << 2 << 1;
  QTest::newRow("left-carries-another-radio") << 1 << 0;
  QTest::newRow("both-mixed-still-hear-it") << 0 << 1;
}

// A stereo input whose right channel carries the radio: the channel chosen is the one heard.
void SoundCardTest::channelOfAStereoCard() {
  QFETCH(int, channel);
  QFETCH(int, records);
  if (const auto failure = AddStereoInput()) QFAIL(failure->c_str());
  Folder folder;
  const std::string wav = QFile::encodeName(folder.Path("one.wav")).toStdString();
  if (const auto failure = testing::GenPackets({"QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>"}, wav))
    QFAIL(failure->c_str());
  Window w;
  w.nextSource = SoundCard(folder.Path("logs"), "stereo");
  w.nextSource->Channel = channel;
  w.Action("MenuReceiveSoundCard")->trigger();
  QVERIFY(w.form.IsReceiving());
  auto* meter = w.Find<gui::LevelMeter>("LevelMeter");
  QVERIFY(Heard(server_, *meter, "stereo", 2));
  {
    Player pass(server_, OnChannel(SamplesOf(wav) + std::string(std::size_t{kRate}, '\0'), 2), "stereo", 2);
    QVERIFY(pass.Played());
  }
  // The silence after the pass, then a tone, heard: every sample of the pass has reached the window.
  QTRY_VERIFY(meter->PeakDbfs() < -60);
  QVERIFY(Heard(server_, *meter, "stereo", 2));
  w.Stop();
  QCOMPARE(w.form.Records().size(), std::size_t(records));
}

// The dialog offers the channels of a stereo card, and none of a mono one.
void SoundCardTest::dialogOffersTheChannelsOfAStereoCard() {
  if (const auto failure = AddStereoInput()) QFAIL(failure->c_str());
  QVERIFY(InputWithId("stereo"));
  gui::ReceiveSource proposed;
  proposed.Type = gui::ReceiveSource::Kind::SoundCard;
  proposed.Device = "stereo";
  proposed.Channel = 2;
  proposed.Folder = QDir::tempPath();
  bool stereoOffered = false;
  bool monoOffered = true;
  DialogAnswer answer("ReceiveDialog", [&](QDialog& dialog) {
    auto* device = dialog.findChild<QComboBox*>("Device");
    auto* channel = dialog.findChild<QComboBox*>("Channel");
    stereoOffered = channel->isEnabled() && channel->currentData().toInt() == 2;
    device->setCurrentIndex(device->findData(QByteArray("radio")));
    monoOffered = channel->isEnabled();
    device->setCurrentIndex(device->findData(QByteArray("stereo")));
    channel->setCurrentIndex(channel->findData(1));
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  const std::optional<gui::ReceiveSource> chosen = gui::AskReceiveSource(nullptr, proposed);
  QVERIFY(answer.Answered());
  QVERIFY(stereoOffered);
  QVERIFY(!monoOffered);
  QVERIFY(chosen.has_value());
  QCOMPARE(chosen->Device, QByteArray("stereo"));
  QCOMPARE(chosen->Channel, 1);
}

// A sound card's long name and the level meter beside it: the counts stay whole.
void SoundCardTest::longCardNameLeavesTheCountsInSight() {
  Folder folder;
  Window w;
  const int width = w.form.width();
  w.nextSource = SoundCard(folder.Path("logs"));
  w.nextSource->DeviceName = "USB Audio CODEC of the satellite station in the radio shack, Analog Mono";
  w.Action("MenuReceiveSoundCard")->trigger();
  auto* status = w.Find<QLabel>("ReceiveStatus");
  const QString counts = " \u2014 0 frames heard, 0 telemetry records";
  QTRY_VERIFY2(status->text().endsWith(counts), qPrintable(status->text()));
  QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width(),
           qPrintable(status->text()));
  const QRect meter = w.Find<gui::LevelMeter>("LevelMeter")->geometry();
  QVERIFY(status->geometry().right() < meter.left());
  QVERIFY(meter.right() < w.form.statusBar()->width());
  QCOMPARE(status->toolTip(), "Sound card " + w.nextSource->DeviceName + ": listening" + counts);
  QCOMPARE(w.form.width(), width);
}

void SoundCardTest::cardThatGoesAwayStopsReceptionKeepingWhatCame() {
  Folder folder;
  const std::string wav = QFile::encodeName(folder.Path("one.wav")).toStdString();
  if (const auto failure = testing::GenPackets({"QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>"}, wav))
    QFAIL(failure->c_str());
  // A card of its own, plugged in for this test, so that the others keep theirs.
  if (const auto failure = server_.AddInput("usb", 1)) QFAIL(failure->c_str());
  Window w;
  w.nextSource = SoundCard(folder.Path("logs"), "usb");
  QCOMPARE(w.nextSource->Device, QByteArray("usb"));
  w.Action("MenuReceiveSoundCard")->trigger();
  QVERIFY(Heard(server_, *w.Find<gui::LevelMeter>("LevelMeter"), "usb"));
  {
    Player one(server_, SamplesOf(wav) + std::string(std::size_t{kRate} * 2, '\0'), "usb");
    QTRY_COMPARE_WITH_TIMEOUT(w.form.Records().size(), std::size_t{1}, 20000);
    QVERIFY(one.Played());
  }
  QSignalSpy finished(&w.form, &gui::Form1::ReadFinished);
  QVERIFY(server_.RemoveInput("usb"));
  QTRY_VERIFY_WITH_TIMEOUT(!w.form.IsReceiving(), 20000);
  Window::WaitForRead(finished);  // the day's log, read as after Stop
  QVERIFY2(w.form.statusBar()->currentMessage().startsWith("Reception stopped: the sound card"),
           qPrintable(w.form.statusBar()->currentMessage()));
  // What came before is kept, and shown as the day's log.
  QCOMPARE(w.form.Records().size(), std::size_t{1});
  QCOMPARE(w.Text("Text6"), QString("QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F "));
}

// The whole sound system goes away (its server crashed or was restarted): reception ends
// with a message, and the log and its report, with its summary, are kept.
void SoundCardTest::soundSystemThatGoesAwayEndsReceptionKeepingEverything() {
  Folder folder;
  const std::string wav = QFile::encodeName(folder.Path("one.wav")).toStdString();
  if (const auto failure = testing::GenPackets({"QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>"}, wav))
    QFAIL(failure->c_str());
  Window w;
  w.nextSource = SoundCard(folder.Path("logs"));
  w.Action("MenuReceiveSoundCard")->trigger();
  QVERIFY(Heard(server_, *w.Find<gui::LevelMeter>("LevelMeter")));
  {
    Player one(server_, SamplesOf(wav) + std::string(std::size_t{kRate} * 2, '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(w.form.Records().size(), std::size_t{1}, 20000);
    QVERIFY(one.Played());
  }
  const QString log = w.form.Receiving().SaveLog();
  QSignalSpy finished(&w.form, &gui::Form1::ReadFinished);
  QVERIFY(server_.Stop());
  QTRY_VERIFY_WITH_TIMEOUT(!w.form.IsReceiving(), 20000);
  Window::WaitForRead(finished);  // the day's log, read as after Stop
  QVERIFY2(w.form.statusBar()->currentMessage().startsWith("Reception stopped: the sound"),
           qPrintable(w.form.statusBar()->currentMessage()));
  QCOMPARE(w.form.Records().size(), std::size_t{1});
  QCOMPARE(w.Text("Text6"), QString("QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F "));
  QCOMPARE(w.Text("Text4"), log);
  QCOMPARE(WindowReport(log), DecoderReport(log));
  QVERIFY(WindowReport(log).contains("APD Status          : "));
}

int main(int argc, char** argv) {
  // The server comes first: Qt Multimedia looks for it once, when it starts.
  testing::SoundServer server;
  std::optional<std::string> failure = server.Start(kRate);
  if (!failure) setenv("PULSE_SERVER", server.Address().c_str(), 1);
  QApplication app(argc, argv);
  SoundCardTest test(server, failure);
  return QTest::qExec(&test, argc, argv);
}

#include "sound_card_test.moc"
