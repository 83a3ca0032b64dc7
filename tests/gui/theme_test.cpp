// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the windows show stays readable in a light and in a dark desktop theme,
// also when the theme changes while the window is open: where a colour is forced, the
// one it is read against is forced with it.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>

#include "info.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

// WCAG 2's least contrast for text; the path line is a dim hint by design and gets the
// least contrast it allows for large text and parts of an interface.
constexpr double kText = 4.5;
constexpr double kDimText = 3.0;

enum class Theme { Light, Dark, LightThenDark, DarkThenLight };

struct NamedTheme {
  const char* Name;
  Theme Value;
};
constexpr NamedTheme kThemes[] = {{"light", Theme::Light},
                                  {"dark", Theme::Dark},
                                  {"light-then-dark", Theme::LightThenDark},
                                  {"dark-then-light", Theme::DarkThenLight}};

QPalette AtStart(Theme theme) {
  return theme == Theme::Dark || theme == Theme::DarkThenLight ? DarkPalette() : LightPalette();
}

QPalette Later(Theme theme) {
  switch (theme) {
    case Theme::LightThenDark: return DarkPalette();
    case Theme::DarkThenLight: return LightPalette();
    default: return AtStart(theme);
  }
}

void AddThemes(const char* what) {
  for (const auto& [name, theme] : kThemes) QTest::addRow("%s-%s", name, what) << int(theme);
}

QString Describe(const QColor& text, const QColor& ground) {
  return QString("%1 on %2: %3").arg(text.name(), ground.name()).arg(Contrast(text, ground), 0, 'f', 2);
}

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { original_ = QApplication::palette(); }
  void cleanup() { QApplication::setPalette(original_); }

  void boxesAreReadable_data();
  void boxesAreReadable();
  void chartTextsAreReadable_data();
  void chartTextsAreReadable();
  void infoTextsAreReadable_data();
  void infoTextsAreReadable();

 private:
  QPalette original_;
};

void ThemeTest::boxesAreReadable_data() {
  QTest::addColumn<int>("theme");
  QTest::addColumn<QString>("box");
  QTest::addColumn<double>("least");
  const QStringList boxes = {"Text1_0", "Text1_1", "Text1_2", "Text7_0", "Text7_1", "Text7_2", "Text7_3",
                             "Text7_4", "Text7_5", "Text7_6", "Text3_3", "Text6",   "Text2"};
  for (const auto& [name, theme] : kThemes) {
    for (const QString& box : boxes) QTest::addRow("%s-%s", name, qPrintable(box)) << int(theme) << box << kText;
    QTest::addRow("%s-Text4", name) << int(theme) << QString("Text4") << kDimText;
  }
}

void ThemeTest::boxesAreReadable() {
  QFETCH(int, theme);
  QFETCH(QString, box);
  QFETCH(double, least);
  QApplication::setPalette(AtStart(Theme(theme)));
  Folder folder;
  Window w;
  // Values, status texts, stamp, monitor line, position and path are all shown; the
  // temperature box is the highlighted one.
  w.Open(folder.Write("one.kss", TelemetryLog({PayloadOf("D0147D0503003F")}, true)));
  QApplication::setPalette(Later(Theme(theme)));

  const QPalette palette = w.Find<QLineEdit>(box)->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    const QColor text = palette.color(group, QPalette::Text), ground = palette.color(group, QPalette::Base);
    QVERIFY2(Contrast(text, ground) >= least, qPrintable(Describe(text, ground)));
  }
  // The highlight and the design's grounds are kept.
  if (box == "Text1_0" || box.startsWith("Text7")) QCOMPARE(w.Background(box), kLightYellow);
  if (box == "Text1_1" || box == "Text1_2") QCOMPARE(w.Background(box), kWhite);
}

void ThemeTest::chartTextsAreReadable_data() {
  QTest::addColumn<int>("theme");
  AddThemes("chart");
}

void ThemeTest::chartTextsAreReadable() {
  QFETCH(int, theme);
  QApplication::setPalette(AtStart(Theme(theme)));
  Folder folder;
  Window w;
  w.Open(folder.Write("five.kss", TelemetryLog(CountingPayloads(5), true)));
  QApplication::setPalette(Later(Theme(theme)));
  gui::ChartView* chart = w.Chart();

  // What lies under the texts beside and below the plot: the chart's corner, as drawn.
  const QImage drawn = chart->grab().toImage();
  const QColor ground = drawn.pixelColor(1, 1);
  QCOMPARE(drawn.pixelColor(1, drawn.height() - 2), ground);
  // Each text as drawn: the colour of its area that stands out most from the ground.
  const auto strongest = [&](const QRect& area) {
    QColor best = ground;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (Contrast(drawn.pixelColor(x, y), ground) > Contrast(best, ground)) best = drawn.pixelColor(x, y);
    return best;
  };
  const gui::ChartLayout& layout = chart->Layout();
  const QRect plot = layout.Plot.toRect();
  QVERIFY(!layout.ValueLabels.empty() && !layout.XLabels.empty());
  QCOMPARE(layout.Title, QString("\u00B0C"));  // the one title: the unit
  QVERIFY(layout.RightTitle.isEmpty());
  const int line = QFontMetrics(chart->font()).height();
  const QColor title = strongest(QRect(0, plot.top(), 3 + line, plot.height()));
  QVERIFY2(Contrast(title, ground) >= kText, qPrintable("unit " + Describe(title, ground)));
  const QColor labels = strongest(QRect(5 + line, plot.top() - line / 2, plot.left() - 7 - line, plot.height() + line));
  QVERIFY2(Contrast(labels, ground) >= kText, qPrintable("value labels " + Describe(labels, ground)));
  const QColor recordLabels = strongest(QRect(plot.left(), plot.bottom() + 5, plot.width(), line - 2));
  QVERIFY2(Contrast(recordLabels, ground) >= kText, qPrintable("record labels " + Describe(recordLabels, ground)));
  // The frame's title over the chart.
  const QGroupBox* frame = w.Find<QGroupBox>("Frame1");
  const QColor frameText = frame->palette().color(QPalette::WindowText);
  const QColor frameGround = frame->palette().color(QPalette::Window);
  QVERIFY2(Contrast(frameText, frameGround) >= kText, qPrintable(Describe(frameText, frameGround)));
}

void ThemeTest::infoTextsAreReadable_data() {
  QTest::addColumn<int>("theme");
  AddThemes("info");
}

void ThemeTest::infoTextsAreReadable() {
  QFETCH(int, theme);
  QApplication::setPalette(AtStart(Theme(theme)));
  Window w;
  w.form.ShowInfo();
  QApplication::setPalette(Later(Theme(theme)));
  const gui::Info* info = w.form.InfoWindow();
  QCOMPARE(info->palette().color(QPalette::Window), QColor(224, 224, 224));

  const QList<QLabel*> labels = info->findChildren<QLabel*>();
  QCOMPARE(labels.size(), 9);
  for (const QLabel* label : labels) {
    if (label->text().isEmpty()) continue;  // the picture
    const QColor text = label->palette().color(QPalette::WindowText);
    const QColor ground = label->palette().color(QPalette::Window);
    QCOMPARE(ground, QColor(224, 224, 224));
    QVERIFY2(Contrast(text, ground) >= kText, qPrintable(label->objectName() + ": " + Describe(text, ground)));
  }
}

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
