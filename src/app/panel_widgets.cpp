/*
 * Makes the small widgets that the panels are put together from, with their look, object name and
 * focus rule set in one place. The larger helpers build on the smaller: a stepper row is a
 * transparent frame around a stepper, which is two buttons around a label. Each widget gets a Qt
 * parent that owns it, so the pointers returned are for use and not for deleting.
 */
#include "app/panel_widgets.h"

#include "editor/annotation.h"
#include "widgets/plain_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace korvane::panel {

QWidget* transparent_frame(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TranslucentBackground);
    return w;
}

QPushButton* make_button(const QString& text, QWidget* parent, const style::ButtonLook& look,
                         const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    style::style_button(b, look);
    return b;
}

QComboBox* make_combo(QWidget* parent, const QStringList& values, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    // Editable, so it can also show a text that is not in its list; unlike the buttons it keeps
    // its keyboard focus for typing.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(values);
    return c;
}

Stepper add_stepper(QWidget* parent, QHBoxLayout* row, int width, bool fixed_label,
                    const char* const (&names)[3]) {
    // The label shows "--" until the caller sets a value. plain_label() is given no name, so
    // names[1] is set separately below.
    const Stepper s{make_button("-", parent, style::ButtonLook(), names[0]),
                    plain_label("--", parent),
                    make_button("+", parent, style::ButtonLook(), names[2])};
    s.value->setObjectName(QLatin1String(names[1]));
    s.minus->setFixedWidth(width);
    s.plus->setFixedWidth(width);
    if (fixed_label)
        s.value->setFixedWidth(width);
    s.value->setAlignment(Qt::AlignCenter);
    row->addWidget(s.minus);
    row->addWidget(s.value);
    row->addWidget(s.plus);
    return s;
}

Stepper add_stepper_row(QWidget* parent, QVBoxLayout* column, const char* const (&names)[3]) {
    auto* row = transparent_frame(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Equal stretches on both sides keep the stepper in the middle as the row widens.
    layout->addStretch(1);
    const Stepper s = add_stepper(row, layout, 30, false, names);
    layout->addStretch(1);
    column->addWidget(row);
    return s;
}

QStringList font_labels() {
    QStringList out;
    for (const std::string& label : font_values())
        out << QString::fromStdString(label);
    return out;
}

QStringList position_labels(const i18n::Catalogue& t) {
    return {i18n::tr_or(t, "pos_bottom_left", "bas gauche"),
            i18n::tr_or(t, "pos_bottom_right", "bas droite"),
            i18n::tr_or(t, "pos_top_left", "haut gauche"),
            i18n::tr_or(t, "pos_top_right", "haut droite")};
}

}  // namespace korvane::panel
