// SPDX-License-Identifier: GPL-3.0-or-later
// The Info window: its texts, and that it leaves the main window usable, is never doubled,
// stays with the main window and closes with Esc.
#include <QLabel>
#include <QWindow>

#include "info.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

class InfoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void showsTitleAndVersionLine();
  void addressesAreBlueUnderlinedPlainText_data();
  void addressesAreBlueUnderlinedPlainText();
  void isNotModalAndOpensOnce();
  void belongsToTheMainWindow();
  void escapeClosesIt();
};

void InfoTest::showsTitleAndVersionLine() {
  Window w;
  QVERIFY(w.form.InfoWindow() == nullptr);
  w.Action("MnuInfo")->trigger();
  gui::Info* info = w.form.InfoWindow();
  QVERIFY(info != nullptr);
  QVERIFY(info->isVisible());
  QCOMPARE(info->windowTitle(), QString("Info"));
  QCOMPARE(info->size(), QSize(553, 185));
  QCOMPARE(info->palette().color(QPalette::Window), QColor(224, 224, 224));
  QCOMPARE(info->findChild<QLabel*>("Label2")->text(), QString("Version 0.3    (10 March 2009)"));
  QCOMPARE(info->findChild<QLabel*>("Label1")->text(), QString("TARNEVO-5 AFSK Telemetry Decoder"));
  QVERIFY(!info->findChild<QLabel*>("Image1")->pixmap().isNull());
  QVERIFY(!info->windowIcon().isNull());
}

void InfoTest::addressesAreBlueUnderlinedPlainText_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("homepage") << "Label4";
  QTest::newRow("e-mail") << "Label5";
}

void InfoTest::addressesAreBlueUnderlinedPlainText() {
  QFETCH(QString, name);
  Window w;
  w.form.ShowInfo();
  const auto* label = w.form.InfoWindow()->findChild<QLabel*>(name);
  QVERIFY(label);
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QVERIFY(label->font().underline());
  QVERIFY(!label->openExternalLinks());
  QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
}

void InfoTest::isNotModalAndOpensOnce() {
  Folder folder;
  Window w;
  w.Action("MnuInfo")->trigger();
  gui::Info* info = w.form.InfoWindow();
  QVERIFY(!info->isModal());
  QCOMPARE(info->windowModality(), Qt::NonModal);
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // The main window works while Info is open.
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(2), true)));
  QCOMPARE(w.Text("Text2"), QString("#1 / 2"));
  QVERIFY(info->isVisible());

  // Opening it again brings the same window back, also after it was closed.
  w.Action("MnuInfo")->trigger();
  QCOMPARE(w.form.InfoWindow(), info);
  info->close();
  w.Action("MnuInfo")->trigger();
  QCOMPARE(w.form.InfoWindow(), info);
  QVERIFY(info->isVisible());
  QCOMPARE(w.form.findChildren<gui::Info*>().size(), 1);

  // Closing the main window takes Info with it.
  w.form.close();
  QVERIFY(!info->isVisible());
}

void InfoTest::belongsToTheMainWindow() {
  Window w;
  w.form.ShowInfo();
  gui::Info* info = w.form.InfoWindow();
  QVERIFY(info->isVisible());
  QVERIFY(info->isWindow());
  QCOMPARE(info->parentWidget(), &w.form);
  // What window managers read to keep it above the main window.
  QVERIFY(info->windowHandle() != nullptr);
  QCOMPARE(info->windowHandle()->transientParent(), w.form.windowHandle());
  QCOMPARE(info->windowType(), Qt::Dialog);
}

void InfoTest::escapeClosesIt() {
  Window w;
  w.form.ShowInfo();
  gui::Info* info = w.form.InfoWindow();
  info->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(info));

  QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : info, Qt::Key_Escape);

  QTRY_VERIFY_WITH_TIMEOUT(!info->isVisible(), 2000);
  QVERIFY(w.form.isVisible());
  // It opens again as before.
  w.form.ShowInfo();
  QCOMPARE(w.form.InfoWindow(), info);
  QVERIFY(info->isVisible());
}

QTEST_MAIN(InfoTest)
#include "info_test.moc"
