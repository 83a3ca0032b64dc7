// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where every control of both windows sits. The windows are built from these tables;
// tests find the controls by the same objectNames. Elements of a control array are
// named Name_index ("Text1_0", "Label3_6"); Text3 has the single element 3 ("Text3_3").

#include <QRect>
#include <QSize>

class QWidget;

#include <array>
#include <span>
#include <string_view>

namespace tarnevo5::gui {

inline constexpr int kTwipsPerPixel = 15;

/// What a control is; the builder makes the matching widget.
enum class Kind { TextBox, Label, Frame, OptionButton, ScrollBar, Line, Chart, ProgressBar, Picture };

/// How a control takes up the room a client area has beyond its default size.
enum class Follow {
  None,            ///< keeps its place and size
  Width,           ///< grows with the width
  WidthAndHeight,  ///< grows with the width and the height
  BottomAndWidth,  ///< moves down with the bottom edge and grows with the width
  Bottom,          ///< moves down with the bottom edge
};

/// One control: its objectName, its kind, the objectName of the frame holding it (empty:
/// the window's client area; a frame comes before its controls), its rectangle in twips
/// relative to that frame at the client area's default size, and how it follows a larger one.
struct ControlPlace {
  std::string_view Name;
  Kind Type;
  std::string_view Parent;
  int Left, Top, Width, Height;
  Follow Resize = Follow::None;

  /// The rectangle in pixels at the default size.
  constexpr QRect Pixels() const {
    return {Left / kTwipsPerPixel, Top / kTwipsPerPixel, Width / kTwipsPerPixel, Height / kTwipsPerPixel};
  }
  /// The rectangle in pixels when the client area is larger than its default by extra (pixels).
  constexpr QRect Pixels(QSize extra) const {
    const bool wider = Resize != Follow::None && Resize != Follow::Bottom;
    const bool taller = Resize == Follow::WidthAndHeight;
    const bool lower = Resize == Follow::BottomAndWidth || Resize == Follow::Bottom;
    const QRect r = Pixels();
    return {r.left(), r.top() + (lower ? extra.height() : 0), r.width() + (wider ? extra.width() : 0),
            r.height() + (taller ? extra.height() : 0)};
  }
};

/// The main window's client area (below the menu bar), twips.
inline constexpr QSize kForm1ClientTwips{10200, 6615};

inline constexpr std::array kForm1Places = std::to_array<ControlPlace>({
    // Top strip. Text2 must hold "#1000000 / 1000000": it grows 840 twips to the left,
    // HScroll1 moves left by as much (same size, same gaps) and Text6 gives up the room.
    {"Text3_3", Kind::TextBox, "", 120, 120, 3255, 285},
    {"Text6", Kind::TextBox, "", 3480, 120, 3735, 285},
    {"HScroll1", Kind::ScrollBar, "", 7320, 120, 975, 255},
    {"Text2", Kind::TextBox, "", 8520, 120, 1575, 285},
    {"Line1", Kind::Line, "", 0, 0, 11400, 15, Follow::Width},
    {"Line2", Kind::Line, "", 0, 480, 11400, 15, Follow::Width},

    // Channel rows. A counter of ten digits needs a wider value box: it takes 360 twips
    // from the channel name's padding, right edges unchanged.
    {"Frame2", Kind::Frame, "", 120, 600, 3975, 1455},
    {"Option1_0", Kind::OptionButton, "Frame2", 240, 360, 255, 255},
    {"Option1_1", Kind::OptionButton, "Frame2", 240, 600, 255, 255},
    {"Option1_2", Kind::OptionButton, "Frame2", 240, 960, 255, 255},
    {"Label1_0", Kind::Label, "Frame2", 600, 360, 1575, 255},
    {"Label1_1", Kind::Label, "Frame2", 600, 600, 1575, 255},
    {"Label1_2", Kind::Label, "Frame2", 600, 960, 1575, 255},
    {"Text1_0", Kind::TextBox, "Frame2", 2160, 360, 1095, 285},
    {"Text1_1", Kind::TextBox, "Frame2", 2160, 600, 1095, 285},
    {"Text1_2", Kind::TextBox, "Frame2", 2160, 960, 1095, 285},
    {"Label2_0", Kind::Label, "Frame2", 3360, 360, 375, 255},
    {"Label2_1", Kind::Label, "Frame2", 3360, 600, 375, 255},
    {"Label2_2", Kind::Label, "Frame2", 3360, 960, 375, 255},

    // Status rows.
    {"Frame3", Kind::Frame, "", 4200, 600, 5895, 1455},
    {"Label3_0", Kind::Label, "Frame3", 120, 360, 975, 255},
    {"Label3_1", Kind::Label, "Frame3", 120, 600, 1095, 255},
    {"Label3_2", Kind::Label, "Frame3", 120, 840, 975, 255},
    {"Label3_3", Kind::Label, "Frame3", 120, 1080, 855, 255},
    {"Text7_0", Kind::TextBox, "Frame3", 1080, 360, 1455, 285},
    {"Text7_1", Kind::TextBox, "Frame3", 1080, 600, 1455, 285},
    {"Text7_2", Kind::TextBox, "Frame3", 1080, 840, 1455, 285},
    {"Text7_3", Kind::TextBox, "Frame3", 1080, 1080, 1455, 285},
    {"Label3_4", Kind::Label, "Frame3", 2880, 360, 1335, 255},
    {"Label3_5", Kind::Label, "Frame3", 2880, 600, 975, 255},
    {"Label3_6", Kind::Label, "Frame3", 2880, 840, 1455, 255},
    {"Text7_4", Kind::TextBox, "Frame3", 4440, 360, 1215, 285},
    {"Text7_5", Kind::TextBox, "Frame3", 4440, 600, 1215, 285},
    {"Text7_6", Kind::TextBox, "Frame3", 4440, 840, 1215, 285},

    // Chart: a larger window gives its room to the chart.
    {"Frame1", Kind::Frame, "", 120, 2160, 9975, 3975, Follow::WidthAndHeight},
    {"MSChart1", Kind::Chart, "Frame1", 120, 240, 9735, 3615, Follow::WidthAndHeight},

    // Bottom strip, kept at the bottom edge; the path line takes the extra width. The
    // progress bar lies over the lower edge of the path line while a long read runs.
    {"Label4", Kind::Label, "", 120, 6240, 1215, 255, Follow::Bottom},
    {"Text5", Kind::TextBox, "", 1320, 6240, 1695, 285, Follow::Bottom},
    {"Text4", Kind::TextBox, "", 3120, 6240, 6975, 285, Follow::BottomAndWidth},
    {"ReadProgress", Kind::ProgressBar, "", 3120, 6480, 6975, 45, Follow::BottomAndWidth},
});

/// The Info window's client area, twips.
inline constexpr QSize kInfoClientTwips{8295, 2775};

inline constexpr std::array kInfoPlaces = std::to_array<ControlPlace>({
    {"Label1", Kind::Label, "", 120, 120, 4695, 375},
    {"Label3", Kind::Label, "", 120, 600, 3015, 255},
    {"Label8", Kind::Label, "", 120, 960, 735, 255},
    {"Frame1", Kind::Frame, "", 120, 1320, 2775, 615},
    {"Label2", Kind::Label, "Frame1", 120, 240, 2415, 255},
    {"Label6", Kind::Label, "", 120, 2040, 855, 255},
    {"Label4", Kind::Label, "", 1080, 2040, 1815, 255},
    {"Label7", Kind::Label, "", 120, 2400, 615, 255},
    {"Label5", Kind::Label, "", 1080, 2400, 1815, 255},
    {"Image1", Kind::Picture, "", 4320, 240, 3975, 2490},
});

inline constexpr QSize Pixels(QSize twips) { return {twips.width() / kTwipsPerPixel, twips.height() / kTwipsPerPixel}; }

/// Creates every control of a table inside client, named and placed; the controls are
/// plain widgets of their kind (a chart is a ChartView), configured afterwards by the window.
void BuildControls(QWidget* client, std::span<const ControlPlace> places);
/// Places the controls of a table, built in client, for a client area larger than its
/// default size by extra pixels (negative parts count as 0).
void PlaceControls(QWidget* client, std::span<const ControlPlace> places, QSize extra);

}  // namespace tarnevo5::gui
