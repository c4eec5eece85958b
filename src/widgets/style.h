#pragma once
// The look of the window: Fusion with our own palettes for the two
// appearance modes, and small helpers that give one widget a stated fill,
// hover colour and font through its own style sheet.

#include <QColor>
#include <QString>

class QApplication;
class QFont;
class QPushButton;
class QWidget;

namespace korvane::style {

enum class Appearance { Dark, Light };

// Appearance mode and the matching default colours for every widget whose
// colours nothing else states.
void apply_appearance(QApplication& app, Appearance mode);
Appearance current_appearance();

// Colours of the default ("blue") button of the current appearance.
QString default_button_fill();
QString default_button_hover();
QString default_text_color();

// "transparent" or "#RRGGBB"/"black"/"white" as a style-sheet colour.
QString css_color(const QString& color);

// Contrast ratio of two colours by the accessibility guidelines' relative
// luminance (1 to 21); text needs 4.5 to be read with ease.
double contrast_ratio(const QColor& a, const QColor& b);
constexpr double READABLE_CONTRAST = 4.5;

// The text colour for a face and its hover colour: white when it reads on
// both, else whichever of white and the light appearance's text colour
// reads better.
QString readable_text_on(const QColor& fill, const QColor& hover);

// A frame that must show where it lies on any surface of either appearance
// (the Modify tab's file list, empty or not): at least 3:1 against the
// fills around it.
QString field_border();

struct ButtonLook {
    QString fill;          // empty: the default button fill
    QString hover;         // empty: a shade of the fill
    QString text_color;    // empty: white on a fill (dark text where white does not read), else the default text colour
    QString border_color;  // empty: no border
    int border_width = 0;
    bool align_left = false;
    int corner_radius = 6;

    ButtonLook(QString fill_ = {}, QString hover_ = {}, QString text_color_ = {},
               QString border_color_ = {}, int border_width_ = 0, bool align_left_ = false)
        : fill(std::move(fill_)),
          hover(std::move(hover_)),
          text_color(std::move(text_color_)),
          border_color(std::move(border_color_)),
          border_width(border_width_),
          align_left(align_left_) {}
};
void style_button(QPushButton* button, const ButtonLook& look);
// Changes only the face colour, keeping the rest of the look.
void set_button_fill(QPushButton* button, const QString& fill);
// The colours a styled button shows when enabled: face, hover face and text.
struct ButtonColors {
    QString fill;
    QString hover;
    QString text;
};
ButtonColors shown_colors(const QPushButton* button);

// A frame with a fill, a corner radius and an optional border. The frame
// must have an object name (set here when it has none).
void style_frame(QWidget* frame, const QString& fill, int corner_radius = 0, int border_width = 0,
                 const QString& border_color = QString());

// The side panel's sections and the floating toolbar keep their dark fills
// in both appearances: texts on them (labels, ticks, the section headers)
// take these colours instead of the appearance's.
QString dark_surface_text();
QString dark_surface_disabled_text();
// Gives the labels and check boxes inside frame the dark-surface colours.
// Call after style_frame, which it extends.
void use_dark_surface_texts(QWidget* frame);

// How a filled button looks disabled: the fill greyed (little colour left,
// lightness pulled to the middle, so black and grey faces change too) and a
// text of low contrast on it. Opaque, so it reads the same on any surface.
QColor disabled_fill(const QColor& fill);
QColor disabled_text(const QColor& disabled_face);

// Interface font: Arial at a size in points.
QFont arial(int point_size, bool bold = false);

}  // namespace korvane::style
