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

struct ButtonLook {
    QString fill;              // empty: the default button fill
    QString hover;             // empty: a shade of the fill
    QString text_color;        // empty: the default text colour
    QString border_color;      // empty: no border
    int border_width = 0;
    int corner_radius = 6;
    bool align_left = false;
};
void style_button(QPushButton* button, const ButtonLook& look);
// Changes only the face colour, keeping the rest of the look.
void set_button_fill(QPushButton* button, const QString& fill);

// A frame with a fill, a corner radius and an optional border. The frame
// must have an object name (set here when it has none).
void style_frame(QWidget* frame, const QString& fill, int corner_radius = 0,
                 int border_width = 0, const QString& border_color = QString());

// Interface font: Arial at a size in points.
QFont arial(int point_size, bool bold = false);

}  // namespace korvane::style
