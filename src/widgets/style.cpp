/*
 * Sets the application's palette and builds the stylesheets of buttons and frames from a few
 * colours. The current appearance is one shared variable, written by apply_appearance and read
 * when a colour is asked for, so a widget styled before a switch keeps its old stylesheet until it
 * is styled again. A button's look is stored in dynamic properties on the button itself;
 * set_button_fill reads them back, works out the colours left empty and rewrites the whole
 * stylesheet. Text colours are chosen by contrast ratio, and disabled colours are derived from the
 * fill.
 */
#include "widgets/style.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace korvane::style {

namespace {
Appearance g_appearance = Appearance::Dark;

// The factor is a percentage of brightness and must be above 0. QColor::darker divides, so the
// factor is inverted for it: 85 becomes 10000 / 85 = 117, a brightness divided by 1.17.
QColor shade(const QColor& c, int factor) {
    return factor > 100 ? c.lighter(factor) : c.darker(10000 / factor);
}

// Runs from 0 for black to 1 for white, as the three weights sum to 1. Each channel is made linear
// before weighting; alpha is ignored.
double relative_luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}

// Light appearance: the default button's blue is dark enough for white
// text (the lighter #3B8ED0 gave 3.5:1), and the selection uses it too.
constexpr const char* LIGHT_BUTTON_FILL = "#2874B8";
constexpr const char* LIGHT_BUTTON_HOVER = "#1F5F96";
}  // namespace

// The order of the two colours does not matter. Equal colours give 1, black on white gives 1.05 /
// 0.05 = 21.
double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text keeps one colour while the face changes under the pointer, so each candidate is judged
// by its worse contrast of the two faces. White wins as soon as it is readable, even where dark
// would score higher.
QString readable_text_on(const QColor& fill, const QColor& hover) {
    const QColor white(Qt::white), dark("#1A1A1A");
    const double on_white = std::min(contrast_ratio(white, fill), contrast_ratio(white, hover));
    if (on_white >= READABLE_CONTRAST)
        return "#FFFFFF";
    const double on_dark = std::min(contrast_ratio(dark, fill), contrast_ratio(dark, hover));
    return on_dark > on_white ? "#1A1A1A" : "#FFFFFF";
}

QString field_border() {
    return g_appearance == Appearance::Dark ? "#7A7F85" : "#767676";
}

void apply_appearance(QApplication& app, Appearance mode) {
    g_appearance = mode;
    // Fusion draws from the palette on every platform, which native styles may not do. The
    // application takes ownership of the style.
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    if (mode == Appearance::Dark) {
        p.setColor(QPalette::Window, QColor("#242424"));
        p.setColor(QPalette::WindowText, QColor("#DCE4EE"));
        p.setColor(QPalette::Base, QColor("#343638"));
        p.setColor(QPalette::AlternateBase, QColor("#2B2B2B"));
        p.setColor(QPalette::Text, QColor("#DCE4EE"));
        p.setColor(QPalette::Button, QColor("#3A3D40"));
        p.setColor(QPalette::ButtonText, QColor("#DCE4EE"));
        p.setColor(QPalette::Highlight, QColor("#1F6AA5"));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor("#2B2B2B"));
        p.setColor(QPalette::ToolTipText, QColor("#DCE4EE"));
        p.setColor(QPalette::PlaceholderText, QColor("#9E9E9E"));
        p.setColor(QPalette::Light, QColor("#4A4D50"));
        p.setColor(QPalette::Midlight, QColor("#3A3D40"));
        p.setColor(QPalette::Mid, QColor("#2E3033"));
        p.setColor(QPalette::Dark, QColor("#1A1A1A"));
        p.setColor(QPalette::Shadow, QColor("#101010"));
        // Setting a role without a group covers the disabled group too, so these lines must stay
        // after the general ones or they would be overwritten.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor("#7A7F85"));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#7A7F85"));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#8A9099"));
    } else {
        p.setColor(QPalette::Window, QColor("#EBEBEB"));
        p.setColor(QPalette::WindowText, QColor("#1A1A1A"));
        p.setColor(QPalette::Base, QColor("#F9F9FA"));
        p.setColor(QPalette::AlternateBase, QColor("#DBDBDB"));
        p.setColor(QPalette::Text, QColor("#1A1A1A"));
        p.setColor(QPalette::Button, QColor("#D6D6D6"));
        p.setColor(QPalette::ButtonText, QColor("#1A1A1A"));
        p.setColor(QPalette::Highlight, QColor(LIGHT_BUTTON_FILL));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor("#6E6E6E"));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor("#9A9A9A"));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#9A9A9A"));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#9A9A9A"));
    }
    app.setPalette(p);
}

Appearance current_appearance() {
    return g_appearance;
}

QString default_button_fill() {
    return g_appearance == Appearance::Dark ? "#1F6AA5" : LIGHT_BUTTON_FILL;
}
QString default_button_hover() {
    return g_appearance == Appearance::Dark ? "#144870" : LIGHT_BUTTON_HOVER;
}
// The same values as the palette's WindowText in each appearance, so text on a transparent button
// matches the window's; change them together.
QString default_text_color() {
    return g_appearance == Appearance::Dark ? "#DCE4EE" : "#1A1A1A";
}

// Any other value is returned unchanged, so it must already be a colour that a stylesheet accepts.
QString css_color(const QString& color) {
    if (color.isEmpty() || color == "transparent")
        return "transparent";
    return color;
}

void style_button(QPushButton* button, const ButtonLook& look) {
    // An empty fill means the default fill here, but transparent in set_button_fill, so it is
    // replaced before the call. The other properties must also be set first, since that call reads
    // them.
    button->setProperty("kv_look_fill", look.fill.isEmpty() ? default_button_fill() : look.fill);
    button->setProperty("kv_look_hover", look.hover);
    button->setProperty("kv_look_text", look.text_color);
    button->setProperty("kv_look_border", look.border_color);
    button->setProperty("kv_look_border_width", look.border_width);
    button->setProperty("kv_look_radius", look.corner_radius);
    button->setProperty("kv_look_left", look.align_left);
    set_button_fill(button, button->property("kv_look_fill").toString());
}

// Can be called again to recolour a button while keeping the rest of its look. On a button that
// never went through style_button, the missing properties read as empty or 0: colours are derived,
// with no border and square corners.
void set_button_fill(QPushButton* button, const QString& fill) {
    button->setProperty("kv_look_fill", fill);
    const bool transparent = fill == "transparent" || fill.isEmpty();
    QString text = button->property("kv_look_text").toString();
    QString hover = button->property("kv_look_hover").toString();
    if (hover.isEmpty()) {
        if (transparent) {
            // There is no face to shade, so a fixed grey serves as hover.
            hover = g_appearance == Appearance::Dark ? "#333333" : "#D0D0D0";
        } else {
            // A shade away from the text: darker under light text, lighter
            // under dark text, so the text stays readable under the pointer.
            const QColor face(fill);
            // A first guess at the text: the hover is not known yet, so the face stands for both
            // states. It only decides the direction of the shade.
            const QColor ink(text.isEmpty() ? readable_text_on(face, face) : text);
            hover = shade(face, relative_luminance(ink) > relative_luminance(face) ? 85 : 115).name();
        }
    }
    // Chosen after the hover, because it has to be readable on both faces. A text colour given in
    // the look is kept as it is.
    if (text.isEmpty())
        text = transparent ? default_text_color() : readable_text_on(QColor(fill), QColor(hover));
    // Stored apart from the look, where empty means derived. Written back there, these colours
    // would stick and no longer follow the next fill.
    button->setProperty("kv_shown_hover", hover);
    button->setProperty("kv_shown_text", text);
    QString disabled;
    if (transparent) {
        disabled = QString("color: %1;").arg(g_appearance == Appearance::Dark ? "#7A7F85"
                                                                               : "#9A9A9A");
    } else {
        const QColor face = disabled_fill(QColor(fill));
        disabled = QString("background-color: %1; color: %2;")
                       .arg(face.name(), disabled_text(face).name());
    }
    const QString border = button->property("kv_look_border").toString();
    const int border_width = button->property("kv_look_border_width").toInt();
    const int radius = button->property("kv_look_radius").toInt();
    const bool left = button->property("kv_look_left").toBool();
    // Each arg call fills the lowest placeholders still left, so the calls must keep this order:
    // colours, radius, border and alignment, then hover and disabled rule. A border needs both a
    // colour and a width above 0.
    QString css =
        QString(
            "QPushButton { background-color: %1; color: %2; border-radius: %3px;"
            " padding: 5px 8px; %4 %5 }"
            "QPushButton:hover { background-color: %6; }"
            "QPushButton:pressed { background-color: %6; }"
            "QPushButton:disabled { %7 }")
            .arg(css_color(fill), text)
            .arg(radius)
            .arg(border.isEmpty() || border_width <= 0
                     ? QString("border: none;")
                     : QString("border: %1px solid %2;").arg(border_width).arg(border),
                 left ? QString("text-align: left;") : QString())
            .arg(hover, disabled);
    button->setStyleSheet(css);
}

// Gives empty hover and text until set_button_fill has run. The fill can be "transparent" rather
// than a colour.
ButtonColors shown_colors(const QPushButton* button) {
    return {button->property("kv_look_fill").toString(),
            button->property("kv_shown_hover").toString(),
            button->property("kv_shown_text").toString()};
}

void style_frame(QWidget* frame, const QString& fill, int corner_radius, int border_width,
                 const QString& border_color) {
    // The rule selects by object name so that it does not reach the frame's children. The address
    // in hexadecimal gives a name no other living widget's address can give; an existing name is
    // kept.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QString("kvframe_%1").arg(reinterpret_cast<quintptr>(frame), 0, 16));
    // Without this attribute a plain QWidget does not paint a stylesheet background.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    QString css =
        QString("#%1 { background-color: %2; border-radius: %3px; %4 }")
            .arg(frame->objectName(), css_color(fill))
            .arg(corner_radius)
            .arg(border_width > 0
                     ? QString("border: %1px solid %2;").arg(border_width).arg(border_color)
                     : QString("border: none;"));
    frame->setStyleSheet(css);
}

// Fixed whatever the appearance, unlike default_text_color, whose dark value it equals.
QString dark_surface_text() {
    return "#DCE4EE";
}

QString dark_surface_disabled_text() {
    return "#8A9099";
}

// Call it after style_frame, which gives the frame the name used here and would replace the added
// rules if it ran later. Labels and check boxes at any depth inside the frame are covered.
void use_dark_surface_texts(QWidget* frame) {
    const QString id = frame->objectName();
    frame->setStyleSheet(frame->styleSheet() +
                         QString(" #%1 QLabel, #%1 QCheckBox { color: %2; }"
                                 " #%1 QLabel:disabled, #%1 QCheckBox:disabled { color: %3; }")
                             .arg(id, dark_surface_text(), dark_surface_disabled_text()));
}

// Cuts the saturation to a fifth and pulls the lightness into the range 0.25 to 0.55: 0.8 becomes
// 0.49. A face at 0.36 would land on 0.358, almost unchanged, so it goes to 0.26 instead.
QColor disabled_fill(const QColor& fill) {
    float h = 0, s = 0, l = 0, a = 0;
    fill.toHsl().getHslF(&h, &s, &l, &a);
    float grey_l = 0.25f + 0.3f * l;
    // A face already near that lightness (a mid grey) goes darker instead,
    // so that it changes all the same.
    if (std::abs(grey_l - l) < 0.08f)
        grey_l = l - 0.1f;
    // Qt reports a hue of -1 for a grey; 0 replaces it, and has no effect at zero saturation.
    // Alpha is not carried over, so the result is opaque.
    return QColor::fromHslF(h < 0 ? 0 : h, s * 0.2f, std::clamp(grey_l, 0.0f, 1.0f));
}

// Keeps the face's hue and adds 0.25 of lightness. Faces from disabled_fill reach 0.55 at most, so
// their text stays lighter than they are; the cap at 1 matters only for lighter faces.
QColor disabled_text(const QColor& disabled_face) {
    float h = 0, s = 0, l = 0, a = 0;
    disabled_face.toHsl().getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(h < 0 ? 0 : h, s, std::min(1.0f, l + 0.25f));
}

// The size is in points and must be above 0. Where Arial is not installed, Qt substitutes another
// family.
QFont arial(int point_size, bool bold) {
    QFont f("Arial");
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

}  // namespace korvane::style
