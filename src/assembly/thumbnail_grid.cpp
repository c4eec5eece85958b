#include "assembly/thumbnail_grid.h"

#include "widgets/style.h"
#include "resources/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace korvane {

namespace {

constexpr int CARD_RADIUS = 6;
constexpr int BUTTON_RADIUS = 6;
constexpr int SCROLL_STEP = 40;
// The placeholder sits 20 px from the sides and 50 px from the top.
constexpr int PLACEHOLDER_PAD_X = 20;
constexpr int PLACEHOLDER_PAD_Y = 50;

QFont heading_font() {
    return style::arial(12, true);
}

// The frame's outline colour for the current appearance.
QColor card_border() {
    return style::current_appearance() == style::Appearance::Dark ? QColor("#565B5E") : QColor("#979DA2");
}

}  // namespace

ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    placeholder_ = new QLabel(viewport());
    placeholder_->setTextFormat(Qt::PlainText);  // catalogue texts may come from a file
    placeholder_->setFont(style::arial(14));
    placeholder_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    placeholder_->setWordWrap(true);
    placeholder_->setStyleSheet("background: transparent;");
    placeholder_->hide();
}

GridMetrics ThumbnailGrid::metrics() const {
    const QFontMetrics label(font());
    const QFontMetrics heading(heading_font());
    GridMetrics m;
    m.heading_height = heading.height();
    m.label_height = label.height();
    m.label_width = [label](const QString& s) { return label.horizontalAdvance(s); };
    m.heading_width = [heading](const QString& s) { return heading.horizontalAdvance(s); };
    return m;
}

void ThumbnailGrid::show_placeholder(const QString& text) {
    layout_ = GridLayout{};
    groups_.clear();
    fitting_groups_ = false;
    current_ = 0;
    hovered_ = pressed_ = -1;
    placeholder_->setText(text);
    placeholder_->setGeometry(PLACEHOLDER_PAD_X, PLACEHOLDER_PAD_Y,
                              std::max(1, viewport()->width() - 2 * PLACEHOLDER_PAD_X),
                              placeholder_->heightForWidth(std::max(1, viewport()->width() - 2 * PLACEHOLDER_PAD_X)));
    placeholder_->show();
    update_scrollbars();
    viewport()->update();
}

void ThumbnailGrid::show_groups(std::vector<GridGroup> groups) {
    groups_ = std::move(groups);
    fitting_groups_ = true;
    placeholder_->hide();
    relayout_groups();
}

int ThumbnailGrid::available_width() const {
    // The vertical scroll bar is counted as there, so that its coming does
    // not take room the columns were laid out in.
    int width = viewport()->width();
    if (!verticalScrollBar()->isVisible() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return std::max(1, width);
}

void ThumbnailGrid::relayout_groups() {
    const GridMetrics m = metrics();
    const int width = available_width();
    place_layout(layout_grid(groups_, m, fitting_columns(groups_, m, width), width));
}

void ThumbnailGrid::show_grid(GridLayout layout) {
    groups_.clear();
    fitting_groups_ = false;
    placeholder_->hide();
    place_layout(std::move(layout));
}

void ThumbnailGrid::place_layout(GridLayout layout) {
    layout_ = std::move(layout);
    const int count = static_cast<int>(layout_.cards.size());
    current_ = std::clamp(current_, 0, std::max(0, count - 1));
    hovered_ = pressed_ = -1;
    update_scrollbars();
    viewport()->update();
}

bool ThumbnailGrid::showing_placeholder() const {
    return !placeholder_->isHidden();
}

void ThumbnailGrid::update_scrollbars() {
    const QSize area = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, layout_.size.height() - area.height()));
    verticalScrollBar()->setPageStep(std::max(1, area.height()));
    verticalScrollBar()->setSingleStep(SCROLL_STEP);
    horizontalScrollBar()->setRange(0, std::max(0, layout_.size.width() - area.width()));
    horizontalScrollBar()->setPageStep(std::max(1, area.width()));
    horizontalScrollBar()->setSingleStep(SCROLL_STEP);
}

QPoint ThumbnailGrid::offset() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

std::pair<int, int> ThumbnailGrid::cards_in_view(int margin) const {
    if (showing_placeholder())
        return {0, 0};
    const int top = offset().y();
    return layout_.cards_between(top - margin, top + viewport()->height() + margin);
}

void ThumbnailGrid::set_current_card(int index) {
    if (index < 0 || index >= static_cast<int>(layout_.cards.size()))
        return;
    current_ = index;
    scroll_to_card(index);
    viewport()->update();
}

QRect ThumbnailGrid::button_in_viewport(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return {};
    return layout_.cards[static_cast<std::size_t>(card)].button.translated(-offset());
}

void ThumbnailGrid::scroll_to_card(int card) {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return;
    const QRect frame = layout_.cards[static_cast<std::size_t>(card)].frame.adjusted(-CARD_PAD, -CARD_PAD,
                                                                                     CARD_PAD, CARD_PAD);
    const int top = offset().y(), height = viewport()->height();
    if (frame.top() < top)
        verticalScrollBar()->setValue(frame.top());
    else if (frame.bottom() + 1 > top + height)
        verticalScrollBar()->setValue(std::min(frame.top(), frame.bottom() + 1 - height));
    const int left = offset().x(), width = viewport()->width();
    if (frame.left() < left)
        horizontalScrollBar()->setValue(frame.left());
    else if (frame.right() + 1 > left + width)
        horizontalScrollBar()->setValue(std::min(frame.left(), frame.right() + 1 - width));
}

bool ThumbnailGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPoint at = help->pos() + offset();
        for (const GridHeading& heading : layout_.headings) {
            if (heading.rect.contains(at) && !heading.tooltip.isEmpty()) {
                QToolTip::showText(help->globalPos(), heading.tooltip, viewport(), heading.rect.translated(-offset()));
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ThumbnailGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (fitting_groups_ && !showing_placeholder())
        relayout_groups();
    update_scrollbars();
    if (showing_placeholder()) {
        const int width = std::max(1, viewport()->width() - 2 * PLACEHOLDER_PAD_X);
        placeholder_->setGeometry(PLACEHOLDER_PAD_X, PLACEHOLDER_PAD_Y, width,
                                  placeholder_->heightForWidth(width));
    }
    emit view_changed();
}

void ThumbnailGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    emit view_changed();
}

void ThumbnailGrid::scrollContentsBy(int, int) {
    hovered_ = -1;
    viewport()->update();
    emit view_changed();
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
    if (showing_placeholder() || layout_.empty())
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QPoint o = offset();
    const QRect dirty = event->rect().translated(o);
    p.translate(-o);

    p.setFont(heading_font());
    p.setPen(QColor(style::default_text_color()));
    const auto [h0, h1] = layout_.headings_between(dirty.top(), dirty.bottom() + 1);
    for (int h = h0; h < h1; ++h) {
        const GridHeading& heading = layout_.headings[static_cast<std::size_t>(h)];
        // A long name keeps its start and its end; the tooltip has it whole.
        const QString text = p.fontMetrics().elidedText(heading.text, Qt::ElideMiddle, heading.rect.width());
        p.drawText(heading.rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    p.setFont(font());
    const auto [c0, c1] = layout_.cards_between(dirty.top(), dirty.bottom() + 1);
    for (int c = c0; c < c1; ++c) {
        const GridCard& card = layout_.cards[static_cast<std::size_t>(c)];
        if (card.frame.intersects(dirty))
            paint_card(p, card, c);
    }
}

void ThumbnailGrid::paint_card(QPainter& p, const GridCard& card, int index) {
    const QColor face(theme::color("bg_section", "#1a1a1a"));
    p.setPen(QPen(card_border(), CARD_BORDER));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(card.frame).adjusted(0.5, 0.5, -0.5, -0.5), CARD_RADIUS, CARD_RADIUS);

    const QImage image = image_source_ ? image_source_(card) : QImage();
    if (!image.isNull()) {
        // Drawn at its own size: a thumbnail is never rescaled on screen.
        p.drawImage(card.thumb.topLeft(), image);
    } else {
        p.setPen(QPen(card_border(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(card.thumb).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    p.setPen(QColor(style::default_text_color()));
    p.drawText(card.label, Qt::AlignCenter, card.label_text);

    QColor danger(theme::color("danger", "#C62828"));
    if (index == pressed_ || index == hovered_)
        danger = danger.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(danger);
    p.drawRoundedRect(QRectF(card.button), BUTTON_RADIUS, BUTTON_RADIUS);
    p.setPen(Qt::white);
    p.drawText(card.button, Qt::AlignCenter, QString::fromUtf8("✕"));
    if (index == current_ && hasFocus()) {
        p.setPen(QPen(QColor(theme::color("accent", "#00A8E8")), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(card.button).adjusted(-2, -2, 2, 2), BUTTON_RADIUS + 2, BUTTON_RADIUS + 2);
    }
}

int ThumbnailGrid::button_at(const QPoint& viewport_pos) const {
    if (showing_placeholder())
        return -1;
    const QPoint pos = viewport_pos + offset();
    const auto [c0, c1] = layout_.cards_between(pos.y(), pos.y() + 1);
    for (int c = c0; c < c1; ++c)
        if (layout_.cards[static_cast<std::size_t>(c)].button.contains(pos))
            return c;
    return -1;
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    pressed_ = button_at(event->position().toPoint());
    if (pressed_ >= 0) {
        current_ = pressed_;
        viewport()->update();
    }
}

void ThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const int pressed = pressed_;
    pressed_ = -1;
    viewport()->update();
    if (pressed < 0 || button_at(event->position().toPoint()) != pressed)
        return;
    const GridCard& card = layout_.cards[static_cast<std::size_t>(pressed)];
    // The owner rebuilds the grid in answer: nothing of it is read afterwards.
    emit drop_requested(card.source, card.page);
}

void ThumbnailGrid::mouseMoveEvent(QMouseEvent* event) {
    const int over = button_at(event->position().toPoint());
    if (over != hovered_) {
        hovered_ = over;
        viewport()->setCursor(over >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ThumbnailGrid::leaveEvent(QEvent* event) {
    if (hovered_ >= 0) {
        hovered_ = -1;
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

void ThumbnailGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ThumbnailGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ThumbnailGrid::press_current() {
    if (current_ < 0 || current_ >= static_cast<int>(layout_.cards.size()))
        return;
    const GridCard& card = layout_.cards[static_cast<std::size_t>(current_)];
    emit drop_requested(card.source, card.page);
}

void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(layout_.cards.size());
    if (count == 0 || showing_placeholder()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The card in the same column of the card row above (step -1) or below
    // (+1), or the last card of that row when it is shorter.
    const auto vertical = [&](int step) {
        const GridCard& cur = layout_.cards[static_cast<std::size_t>(current_)];
        std::size_t r = 0;
        while (r < layout_.rows.size() &&
               !(layout_.rows[r].heading < 0 && current_ >= layout_.rows[r].first_card &&
                 current_ < layout_.rows[r].first_card + layout_.rows[r].card_count))
            ++r;
        for (long i = static_cast<long>(r) + step; i >= 0 && i < static_cast<long>(layout_.rows.size()); i += step) {
            const GridRow& row = layout_.rows[static_cast<std::size_t>(i)];
            if (row.heading >= 0 || row.card_count == 0)
                continue;
            return row.first_card + std::min(cur.column, row.card_count - 1);
        }
        return current_;
    };
    int target = current_;
    switch (event->key()) {
    case Qt::Key_Left:
        target = current_ - 1;
        break;
    case Qt::Key_Right:
        target = current_ + 1;
        break;
    case Qt::Key_Up:
        target = vertical(-1);
        break;
    case Qt::Key_Down:
        target = vertical(+1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int dy = event->key() == Qt::Key_PageUp ? -viewport()->height() : viewport()->height();
        const int y = layout_.cards[static_cast<std::size_t>(current_)].frame.center().y() + dy;
        if (dy > 0) {  // the first card from that height down
            const auto [c0, c1] = layout_.cards_between(y, layout_.size.height() + 1);
            target = c0 < c1 ? c0 : count - 1;
        } else {  // the last card down to that height
            const auto [c0, c1] = layout_.cards_between(0, y + 1);
            target = c0 < c1 ? c1 - 1 : 0;
        }
        break;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        press_current();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    set_current_card(std::clamp(target, 0, count - 1));
}

}  // namespace korvane
