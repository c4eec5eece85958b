/*
 * Draws page cards under group headings in a scrollable view and turns mouse, keyboard and menu
 * input into signals. It does not reorder or drop pages itself: requests carry places or page
 * keys, and the owner answers with a new layout. Every new layout goes through place_layout(),
 * which rebuilds the lookup tables, carries the current card and selection over by page, and
 * raises the layout generation so that drags and menus begun earlier lapse. Rectangles are kept in
 * content coordinates, and offset() converts between these and the viewport.
 */
#include "assembly/thumbnail_grid.h"

#include "widgets/style.h"
#include "resources/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace korvane {

void install_grid_accessibility();  // thumbnail_grid_accessible.cpp

namespace {

constexpr int CARD_RADIUS = 6;
constexpr int BUTTON_RADIUS = 6;
// Serves twice: as the scroll bars' single step, and as the depth of the bands at the top and
// bottom edges where a drag scrolls the view, by half this amount per mouse move.
constexpr int SCROLL_STEP = 40;
// The placeholder sits 20 px from the sides and 50 px from the top.
constexpr int PLACEHOLDER_PAD_X = 20;
constexpr int PLACEHOLDER_PAD_Y = 50;

// Shared by metrics() and paintEvent(), so that headings are measured in the font they are drawn
// in.
QFont heading_font() {
    return style::arial(12, true);
}

// The frame's outline colour for the current appearance.
QColor card_border() {
    return style::current_appearance() == style::Appearance::Dark ? QColor("#565B5E") : QColor("#979DA2");
}

// Packs the source into the high 32 bits and the page into the low ones: source 1, page 2 gives
// 4294967298. The cast to quint32 keeps a negative page from spreading its sign over the source
// bits.
qint64 encode(int source, int page) {
    return (static_cast<qint64>(source) << 32) | static_cast<quint32>(page);
}

QList<int> to_list(const std::vector<int>& v) {
    return QList<int>(v.begin(), v.end());
}

}  // namespace

ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    install_grid_accessibility();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events come just while a button is held, and the highlight of the
    // button under the pointer would not follow it.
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

ThumbnailGrid::~ThumbnailGrid() {
    // The accessible interfaces are registered with Qt under these ids, so they are removed by id
    // before the grid is gone.
    for (const auto& [key, id] : interfaces_)
        QAccessible::deleteAccessibleInterface(id);
}

void ThumbnailGrid::set_texts(GridTexts texts) {
    texts_ = std::move(texts);
    if (announcing()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        announce(event);
    }
}

// Pages count from 0 inside and from 1 in the name, so page 4 reads as 5. A group index out of
// range, as after show_grid() has emptied the groups, leaves the name part empty; a card out of
// range gives an empty string.
QString ThumbnailGrid::card_name(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return {};
    const GridCard& c = layout_.cards[static_cast<std::size_t>(card)];
    const QString name = c.group >= 0 && c.group < static_cast<int>(groups_.size())
                             ? groups_[static_cast<std::size_t>(c.group)].name
                             : QString();
    return texts_.card_name.arg(name).arg(c.page + 1).arg(c.label_text);
}

GridMetrics ThumbnailGrid::metrics() const {
    const QFontMetrics label(font());
    const QFontMetrics heading(heading_font());
    GridMetrics m;
    m.heading_height = heading.height();
    m.label_height = label.height();
    // The font metrics are captured by value, because the returned struct outlives these locals.
    m.label_width = [label](const QString& s) { return label.horizontalAdvance(s); };
    m.heading_width = [heading](const QString& s) { return heading.horizontalAdvance(s); };
    return m;
}

// Unlike place_layout(), this forgets the selection and the current card altogether, so a grid
// shown later starts from its first card with nothing selected.
void ThumbnailGrid::show_placeholder(const QString& text) {
    layout_ = GridLayout{};
    groups_.clear();
    fitting_groups_ = false;
    current_ = 0;
    // The same pair that key_of() gives for no card. The next layout looks it up, finds nothing
    // and falls back on the index above.
    current_key_ = {-1, -1};
    selected_.clear();
    anchor_ = 0;
    hovered_ = pressed_ = -1;
    end_drag();
    // Raised here too, so that a menu still open over the former cards does nothing when one of
    // its commands is chosen.
    ++layout_generation_;
    card_by_key_.clear();
    heading_by_key_.clear();
    heading_first_card_.clear();
    forget_interfaces();
    placeholder_->setText(text);
    // A wrapped text's height depends on its width, so the height is asked for the very width
    // being set. Both are kept at 1 pixel or more for a very narrow viewport.
    placeholder_->setGeometry(PLACEHOLDER_PAD_X, PLACEHOLDER_PAD_Y,
                              std::max(1, viewport()->width() - 2 * PLACEHOLDER_PAD_X),
                              placeholder_->heightForWidth(std::max(1, viewport()->width() - 2 * PLACEHOLDER_PAD_X)));
    placeholder_->show();
    update_scrollbars();
    viewport()->update();
}

// The groups are kept, not just laid out once, because resizeEvent() fits the columns to the new
// width from them.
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
    // A visible bar has already taken its strip from the viewport, so room is subtracted just for
    // a hidden one that could still appear: 800 px with a 15 px bar gives 785.
    if (!verticalScrollBar()->isVisible() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return std::max(1, width);
}

void ThumbnailGrid::relayout_groups() {
    const GridMetrics m = metrics();
    const int width = available_width();
    place_layout(layout_grid(groups_, m, fitting_columns(groups_, m, width), width));
}

// Takes a finished layout. With the groups dropped there is nothing to fit again, so a later
// resize changes the scroll ranges but not the columns.
void ThumbnailGrid::show_grid(GridLayout layout) {
    groups_.clear();
    fitting_groups_ = false;
    placeholder_->hide();
    place_layout(std::move(layout));
}

// Order matters here: the lookup tables are rebuilt first, then the current card and selection are
// carried over through them, and the announcements come last, when a listener asking back finds
// the new state.
void ThumbnailGrid::place_layout(GridLayout layout) {
    const std::set<PageKey> selected_before = selected_;
    const int current_before = current_;
    layout_ = std::move(layout);
    ++layout_generation_;
    end_drag();
    const int count = static_cast<int>(layout_.cards.size());
    card_by_key_.clear();
    card_by_key_.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const GridCard& card = layout_.cards[static_cast<std::size_t>(c)];
        // emplace() leaves an existing entry alone, so if a page came twice its key would lead to
        // the first of its cards.
        card_by_key_.emplace(encode(card.source, card.page), c);
    }
    heading_by_key_.clear();
    // Starts at the card count, one past the last index. A heading with no cards after it keeps
    // that value, and scroll_to_card() then does not take it for the heading of a real card.
    heading_first_card_.assign(layout_.headings.size(), count);
    for (const GridRow& row : layout_.rows) {
        if (row.heading < 0 || row.first_card >= count)
            continue;
        heading_by_key_.emplace(item_key(false, row.first_card), row.heading);
        heading_first_card_[static_cast<std::size_t>(row.heading)] = row.first_card;
    }
    // The current card and the selection follow their pages; a current card
    // dropped leaves its index to the next one.
    const auto found = card_by_key_.find(encode(current_key_.first, current_key_.second));
    // With card 4 dropped, index 4 now names its successor. If it was the last of five, the clamp
    // gives 3. In an empty layout the index is 0 and the key becomes the pair for no card.
    current_ = found != card_by_key_.end() ? found->second : std::clamp(current_, 0, std::max(0, count - 1));
    current_key_ = key_of(current_);
    // Selected pages that the new layout no longer holds are removed, so the selection does not
    // name pages that are gone.
    std::erase_if(selected_, [&](const PageKey& k) { return !card_by_key_.count(encode(k.first, k.second)); });
    anchor_ = std::clamp(anchor_, 0, std::max(0, count - 1));
    // Both are card indexes of the former layout. Clearing the pressed one also means that a
    // button release after a rebuild asks for nothing.
    hovered_ = pressed_ = -1;
    forget_interfaces();
    update_scrollbars();
    viewport()->update();
    if (announcing()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        announce(event);
        if (selected_ != selected_before)
            announce_selection(selected_before);
        if (current_ != current_before || hasFocus())
            announce_focus();
    }
}

// Turns a card index, valid for this layout alone, into the page identity that outlives it. An
// index out of range gives {-1, -1}.
ThumbnailGrid::PageKey ThumbnailGrid::key_of(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return {-1, -1};
    const GridCard& c = layout_.cards[static_cast<std::size_t>(card)];
    return {c.source, c.page};
}

bool ThumbnailGrid::showing_placeholder() const {
    return !placeholder_->isHidden();
}

void ThumbnailGrid::update_scrollbars() {
    const QSize area = viewport()->size();
    // The range is what does not fit: content 1000 px high in a 600 px viewport scrolls from 0 to
    // 400, and content that fits gives an empty range.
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

// Returns card indexes as a half-open pair, first and one past the last. The margin widens the
// view above and below, which lets a caller include cards about to scroll in.
std::pair<int, int> ThumbnailGrid::cards_in_view(int margin) const {
    if (showing_placeholder())
        return {0, 0};
    const int top = offset().y();
    return layout_.cards_between(top - margin, top + viewport()->height() + margin);
}

// Moves the current card, scrolls to it and announces it, but leaves the selection and its anchor
// alone; move_current() and the Ctrl click deal with those first. An index out of range is
// ignored.
void ThumbnailGrid::set_current_card(int index) {
    if (index < 0 || index >= static_cast<int>(layout_.cards.size()))
        return;
    current_ = index;
    current_key_ = key_of(index);
    scroll_to_card(index);
    viewport()->update();
    announce_focus();
}

// Extending replaces the selection with the run from the anchor to the index, and the anchor
// stays: from anchor 3, reaching card 6 selects 3 to 6, and stepping back to 5 leaves 3 to 5.
// Keeping moves the current card alone. Otherwise the card becomes the whole selection and the new
// anchor. When both flags are set, extending wins.
void ThumbnailGrid::move_current(int index, bool extend, bool keep) {
    const int count = static_cast<int>(layout_.cards.size());
    if (count == 0)
        return;
    // Callers may pass one step beyond either end, as Left on the first card does; the clamp makes
    // that stay put.
    index = std::clamp(index, 0, count - 1);
    const std::set<PageKey> before = selected_;
    if (extend) {
        selected_.clear();
        const auto [lo, hi] = std::minmax(anchor_, index);
        for (int c = lo; c <= hi; ++c)
            selected_.insert(key_of(c));
    } else if (!keep) {
        selected_ = {key_of(index)};
        anchor_ = index;
    }
    set_current_card(index);
    if (selected_ != before)
        announce_selection(before);
}

std::vector<int> ThumbnailGrid::selected_cards() const {
    std::vector<int> out;
    for (const PageKey& k : selected_) {
        const auto it = card_by_key_.find(encode(k.first, k.second));
        if (it != card_by_key_.end())
            out.push_back(it->second);
    }
    // The set is ordered by source and page, which need not be the order on screen, so the indexes
    // are sorted.
    std::sort(out.begin(), out.end());
    return out;
}

bool ThumbnailGrid::is_selected(int card) const {
    return card >= 0 && card < static_cast<int>(layout_.cards.size()) && selected_.count(key_of(card));
}

void ThumbnailGrid::select_only(int card) {
    move_current(card, false, false);
}

// Decides what a command on a card applies to: the whole selection if the card is part of it, else
// the card alone. With places 2 and 5 selected, the card at 5 gives {2, 5}, while an unselected
// one at 7 gives {7}.
std::vector<int> ThumbnailGrid::places_for(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return {};
    std::vector<int> places;
    if (is_selected(card)) {
        for (int c : selected_cards())
            places.push_back(layout_.cards[static_cast<std::size_t>(c)].place);
    } else {
        places.push_back(layout_.cards[static_cast<std::size_t>(card)].place);
    }
    // Sorted because move_by_keyboard() reads the lowest place from the front and the highest from
    // the back.
    std::sort(places.begin(), places.end());
    return places;
}

QRect ThumbnailGrid::button_in_viewport(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return {};
    return layout_.cards[static_cast<std::size_t>(card)].button.translated(-offset());
}

// Scrolls no further than needed, and not at all when the card with its margin is already in view.
void ThumbnailGrid::scroll_to_card(int card) {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return;
    QRect frame = layout_.cards[static_cast<std::size_t>(card)].frame.adjusted(-CARD_PAD, -CARD_PAD, CARD_PAD,
                                                                               CARD_PAD);
    // A card of its group's first row comes into view with the heading.
    const auto next = std::upper_bound(heading_first_card_.begin(), heading_first_card_.end(), card);
    if (next != heading_first_card_.begin()) {
        const auto h = static_cast<std::size_t>(next - heading_first_card_.begin() - 1);
        if (card - heading_first_card_[h] < layout_.columns && h < layout_.headings.size())
            frame.setTop(std::max(0, layout_.headings[h].rect.top() - HEADING_PAD_ABOVE_FIRST));
    }
    const int top = offset().y(), height = viewport()->height();
    // QRect::bottom() is the last row inside, hence the + 1. A frame from 700 to 899 below a 600
    // px view at 200 scrolls to 300. The minimum favours the top edge when the frame is taller
    // than the view; the horizontal case below works the same way.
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
                // Qt hides the tip once the pointer leaves the given rectangle, which must be in
                // viewport coordinates.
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
    // Sent after the layout and the scroll ranges have settled, so that a receiver asking
    // cards_in_view() gets the new range.
    emit view_changed();
}

void ThumbnailGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    emit view_changed();
}

// Repaints the whole viewport instead of shifting its pixels. The highlight is dropped because the
// content has moved under a pointer that may be standing still; the next mouse move finds it
// again.
void ThumbnailGrid::scrollContentsBy(int, int) {
    hovered_ = -1;
    viewport()->update();
    emit view_changed();
}

// The painter is shifted by the scroll offset and the dirty area is moved into content
// coordinates, so layout rectangles are used as they are and just the headings and cards near that
// area are visited.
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
    // The + 1 turns the inclusive bottom of a QRect into the exclusive end of the range.
    const auto [h0, h1] = layout_.headings_between(dirty.top(), dirty.bottom() + 1);
    for (int h = h0; h < h1; ++h) {
        const GridHeading& heading = layout_.headings[static_cast<std::size_t>(h)];
        // A long name keeps its start and its end; the tooltip has it whole.
        const QString text = p.fontMetrics().elidedText(heading.text, Qt::ElideMiddle, heading.rect.width());
        p.drawText(heading.rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // Back to the widget's own font, the one metrics() measured the labels with.
    p.setFont(font());
    const auto [c0, c1] = layout_.cards_between(dirty.top(), dirty.bottom() + 1);
    for (int c = c0; c < c1; ++c) {
        const GridCard& card = layout_.cards[static_cast<std::size_t>(c)];
        if (card.frame.intersects(dirty))
            paint_card(p, card, c);
    }
    // For target 4 the bar is drawn left of the card at place 4 and right of the one at place 3.
    // Between neighbours both fall in the same gap; where a row ends between them, the bar shows
    // at both the row's end and the next row's start.
    if (dragging_ && drag_target_ >= 0) {
        // Where the dragged cards would go: a bar before the card now at the
        // target, or after the one before it.
        for (int c = c0; c < c1; ++c) {
            const GridCard& card = layout_.cards[static_cast<std::size_t>(c)];
            int x = -1;
            if (card.place == drag_target_)
                x = card.frame.left() - CARD_PAD;
            else if (card.place + 1 == drag_target_)
                x = card.frame.right() + CARD_PAD;
            if (x < 0)
                continue;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(theme::color("accent", "#00A8E8")));
            p.drawRect(QRect(x - 2, card.frame.top(), 4, card.frame.height()));
        }
    }
}

// Works in content coordinates under the shift set by paintEvent(). The index is needed besides
// the card because selection, hover, press and focus are looked up by it.
void ThumbnailGrid::paint_card(QPainter& p, const GridCard& card, int index) {
    const QColor face(theme::color("bg_section", "#1a1a1a"));
    const QColor accent(theme::color("accent", "#00A8E8"));
    const bool selected = is_selected(index);
    p.setPen(selected ? QPen(accent, 2) : QPen(card_border(), CARD_BORDER));
    p.setBrush(selected ? face.lighter(125) : face);
    // The half-pixel inset puts the centre of a one-pixel line on the middle of the pixels, which
    // keeps it sharp under antialiasing.
    p.drawRoundedRect(QRectF(card.frame).adjusted(0.5, 0.5, -0.5, -0.5), CARD_RADIUS, CARD_RADIUS);

    // Asked at each painting of the card. With no source set, or a null image returned, a dotted
    // outline marks the room the thumbnail will take.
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
        // The focus ring goes round the whole card, just outside its frame.
        p.setPen(QPen(accent, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(card.frame).adjusted(-3, -3, 3, 3), CARD_RADIUS + 3, CARD_RADIUS + 3);
    }
}

// The card whose part (its frame, or its "✕" button) holds the point.
int ThumbnailGrid::card_part_at(const QPoint& viewport_pos, QRect GridCard::*part) const {
    if (showing_placeholder())
        return -1;
    const QPoint pos = viewport_pos + offset();
    // Narrows the search to cards around this one pixel row before testing rectangles. The member
    // pointer lets the same search serve both frame and button.
    const auto [c0, c1] = layout_.cards_between(pos.y(), pos.y() + 1);
    for (int c = c0; c < c1; ++c)
        if ((layout_.cards[static_cast<std::size_t>(c)].*part).contains(pos))
            return c;
    return -1;
}

int ThumbnailGrid::button_at(const QPoint& viewport_pos) const {
    return card_part_at(viewport_pos, &GridCard::button);
}

int ThumbnailGrid::card_at(const QPoint& viewport_pos) const {
    return card_part_at(viewport_pos, &GridCard::frame);
}

// Gives the place the dragged cards would be put before, or -1 for nowhere. On a card at place 5
// the left half gives 5 and the right half 6.
int ThumbnailGrid::drop_place_at(const QPoint& viewport_pos) const {
    if (showing_placeholder() || layout_.cards.empty() || !viewport()->rect().contains(viewport_pos))
        return -1;
    const QPoint pos = viewport_pos + offset();
    // The card whose cell (the card with its margin) holds the point: before
    // it on its left half, after it on its right half.
    const auto [c0, c1] = layout_.cards_between(pos.y(), pos.y() + 1);
    for (int c = c0; c < c1; ++c) {
        const GridCard& card = layout_.cards[static_cast<std::size_t>(c)];
        const QRect cell = card.frame.adjusted(-CARD_PAD, -CARD_PAD, CARD_PAD, CARD_PAD);
        if (pos.y() < cell.top() || pos.y() > cell.bottom())
            continue;
        // The last card of a row also takes the empty space to its right, so dropping beyond a
        // short row puts the cards after its last one.
        const bool last_in_row = c + 1 >= c1 || layout_.cards[static_cast<std::size_t>(c + 1)].row != card.row;
        if (pos.x() < cell.left())
            continue;
        if (pos.x() <= cell.right() || last_in_row)
            return pos.x() < cell.center().x() ? card.place : card.place + 1;
    }
    return -1;
}

// Safe to call with no drag under way, as each new layout does. Cursor and view are restored only
// if the drag had really begun, not after a mere press.
void ThumbnailGrid::end_drag() {
    const bool was = dragging_;
    drag_card_ = -1;
    dragging_ = false;
    drag_target_ = -1;
    if (was) {
        viewport()->unsetCursor();
        viewport()->update();
    }
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The button is tested before the card, so pressing it neither changes the selection nor arms
    // a drag. The request itself waits for the release.
    pressed_ = button_at(pos);
    if (pressed_ >= 0) {
        // Set directly and not through set_current_card(), which could scroll the button away from
        // under the pointer before the release.
        current_ = pressed_;
        current_key_ = key_of(pressed_);
        viewport()->update();
        return;
    }
    const int card = card_at(pos);
    if (card < 0)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        move_current(card, true, false);
    } else if (mods & Qt::ControlModifier) {
        const std::set<PageKey> before = selected_;
        const PageKey key = key_of(card);
        // erase() returns 0 when the key was absent, and the card is then added: a toggle in one
        // lookup. The card also becomes the anchor for a later Shift click.
        if (!selected_.erase(key))
            selected_.insert(key);
        anchor_ = card;
        set_current_card(card);
        announce_selection(before);
    } else if (!is_selected(card)) {
        move_current(card, false, false);
    } else {
        // A press on a selected card keeps the selection: it may be dragged whole.
        set_current_card(card);
    }
    // This only arms the drag. mouseMoveEvent() starts it once the pointer has gone far enough,
    // and the generation noted here tells whether the grid was laid out anew meanwhile.
    drag_card_ = card;
    drag_start_ = pos;
    drag_generation_ = layout_generation_;
}

void ThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (drag_card_ >= 0) {
        const bool was_dragging = dragging_;
        const int card = drag_card_;
        const int target = drop_place_at(event->position().toPoint());
        const bool same_layout = drag_generation_ == layout_generation_;
        // Ended before any signal goes out, since the owner may rebuild the grid while handling
        // it. What is needed afterwards was copied above, because this clears it. A plain click
        // that did not become a drag then narrows the selection to its card, which the press had
        // put off.
        end_drag();
        // Outside the cards, onto itself, or over a grid laid out anew
        // meanwhile: nothing moves.
        if (was_dragging && same_layout && target >= 0)
            emit drag_move_requested(to_list(places_for(card)), target);
        else if (!was_dragging && same_layout && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
            select_only(card);
        return;
    }
    const int pressed = pressed_;
    pressed_ = -1;
    viewport()->update();
    // A click counts when press and release fall on the same button, so sliding off it before
    // letting go cancels.
    if (pressed < 0 || button_at(event->position().toPoint()) != pressed)
        return;
    const GridCard& card = layout_.cards[static_cast<std::size_t>(pressed)];
    // The owner rebuilds the grid in answer: nothing of it is read afterwards.
    emit drop_requested(card.source, card.page);
}

void ThumbnailGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_card_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        // The armed card is an index into a layout that has been replaced, so the drag is given
        // up.
        if (drag_generation_ != layout_generation_) {
            end_drag();
        } else {
            // Below the system's drag distance the movement still counts as a click.
            if (!dragging_ && (pos - drag_start_).manhattanLength() >= QApplication::startDragDistance()) {
                dragging_ = true;
                viewport()->setCursor(Qt::ClosedHandCursor);
            }
            if (dragging_) {
                // Near the top or bottom edge the view scrolls along.
                if (pos.y() < SCROLL_STEP)
                    verticalScrollBar()->setValue(verticalScrollBar()->value() - SCROLL_STEP / 2);
                else if (pos.y() > viewport()->height() - SCROLL_STEP)
                    verticalScrollBar()->setValue(verticalScrollBar()->value() + SCROLL_STEP / 2);
                // Worked out after the scrolling, because the same viewport point then lies over
                // other content.
                drag_target_ = drop_place_at(pos);
                viewport()->update();
            }
        }
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const int over = button_at(pos);
    // Cursor and view are touched just when the button under the pointer changes, not at each
    // move.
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
    // The focus ring is drawn only while the grid has focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
    announce_focus();
}

void ThumbnailGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Asks for the same as a click on the card's button: this one page, whatever else is selected.
void ThumbnailGrid::press_card(int card) {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return;
    const GridCard& c = layout_.cards[static_cast<std::size_t>(card)];
    emit drop_requested(c.source, c.page);
}

// With several cards selected and the current one among them, the request names all their places;
// otherwise it names the single page by source and page number.
void ThumbnailGrid::press_current() {
    if (current_ < 0 || current_ >= static_cast<int>(layout_.cards.size()))
        return;
    const std::vector<int> places = places_for(current_);
    if (places.size() > 1)
        emit drop_places_requested(to_list(places));
    else
        press_card(current_);
}

// The places are copied when the menu is built, so its commands act on the same pages even if the
// selection changes while it is open. The grid is the context of the connections, so they end with
// it.
QMenu* ThumbnailGrid::make_card_menu(int card, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QList<int> places = to_list(places_for(card));
    // The places name pages of this layout: a menu outliving it does nothing.
    const int generation = layout_generation_;
    const auto add = [&](const QString& text, auto&& run) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, generation, run] {
            if (generation == layout_generation_)
                run();
        });
        return action;
    };
    add(texts_.turn_right, [this, places] { emit turn_requested(places, 90); });
    add(texts_.turn_left, [this, places] { emit turn_requested(places, -90); });
    add(texts_.turn_half, [this, places] { emit turn_requested(places, 180); });
    menu->addSeparator();
    add(texts_.drop_page, [this, places] { emit drop_places_requested(places); });
    return menu;
}

void ThumbnailGrid::open_card_menu(int card) {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return;
    // Scrolled first, because the card's position in the viewport is computed from the offset
    // afterwards.
    scroll_to_card(card);
    open_menu(card, viewport()->mapToGlobal(layout_.cards[static_cast<std::size_t>(card)].frame.center() - offset()));
}

// A card outside the selection is selected alone first, while one inside keeps the selection
// whole. This must come before the menu is built, since the menu takes its places from the
// selection. A point on no card arrives as -1 and opens nothing.
void ThumbnailGrid::open_menu(int card, const QPoint& global_pos) {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return;
    if (!is_selected(card))
        select_only(card);
    else
        set_current_card(card);
    QMenu* menu = make_card_menu(card, this);
    // popup() returns at once, so the menu has to outlive this method and is deleted when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Its commands re-lay the grid: the menu is done with it by then.
    menu->popup(global_pos);
}

void ThumbnailGrid::contextMenuEvent(QContextMenuEvent* event) {
    // Opened from the keyboard, the menu belongs to the current card, wherever the pointer may be.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (!showing_placeholder())
            open_card_menu(current_);
        return;
    }
    // The viewport's own event, passed on: its position is the viewport's.
    open_menu(card_at(event->pos()), event->globalPos());
}

// The target is a place to insert before, counted while the moved cards are still in the order.
// For places 3 and 4, Left gives 2 and Right gives 6, which is after the card at 5. With four
// columns, Down gives 9, and Up gives -1, which is then raised to 0.
void ThumbnailGrid::move_by_keyboard(int key) {
    const std::vector<int> places = places_for(current_);
    if (places.empty())
        return;
    const int size = static_cast<int>(layout_.cards.size());
    int target = -1;
    switch (key) {
    case Qt::Key_Left:
        target = places.front() - 1;
        break;
    case Qt::Key_Right:
        target = places.back() + 2;
        break;
    case Qt::Key_Up:
        target = places.front() - std::max(1, layout_.columns);
        break;
    case Qt::Key_Down:
        target = places.back() + 1 + std::max(1, layout_.columns);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = size;
        break;
    default:
        return;
    }
    // The order may hold pages the grid does not show (unreadable sources):
    // the target is bounded by what the order holds.
    const int last_place = layout_.cards.empty() ? 0 : layout_.cards.back().place + 1;
    // Ten cards whose last one stands at place 11 give an upper bound of 12, not 10.
    target = std::clamp(target, 0, std::max(last_place, size));
    emit move_requested(to_list(places), target);
    // If the owner re-laid the grid while handling the signal, current_ has already followed its
    // page, and the view now goes after it.
    scroll_to_card(current_);
}

// Undo and redo are handled before the check for an empty grid, so they still work when no card is
// left or the placeholder is showing. After that come moving pages with Alt, the menu keys, and
// last the keys that move the current card or press it.
void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        emit undo_requested();
        return;
    }
    if (event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier)) {
        emit redo_requested();
        return;
    }
    const int count = static_cast<int>(layout_.cards.size());
    if (count == 0 || showing_placeholder()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Masks out other flags, such as the keypad one that arrow keys may carry, which would make
    // the exact comparisons below fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::AltModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            move_by_keyboard(event->key());
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        open_card_menu(current_);
        return;
    }
    // The card in the same column of the card row above (step -1) or below
    // (+1), or the last card of that row when it is shorter.
    const auto vertical = [&](int step) {
        const GridCard& cur = layout_.cards[static_cast<std::size_t>(current_)];
        std::size_t r = 0;
        // Looks for the card row that holds the current card; heading rows are passed over.
        while (r < layout_.rows.size() &&
               !(layout_.rows[r].heading < 0 && current_ >= layout_.rows[r].first_card &&
                 current_ < layout_.rows[r].first_card + layout_.rows[r].card_count))
            ++r;
        // Signed, because stepping up from the first row gives -1. Headings and empty rows are
        // skipped, so the step crosses from one group into the next.
        for (long i = static_cast<long>(r) + step; i >= 0 && i < static_cast<long>(layout_.rows.size()); i += step) {
            const GridRow& row = layout_.rows[static_cast<std::size_t>(i)];
            if (row.heading >= 0 || row.card_count == 0)
                continue;
            // From column 3 to a row of two cards this gives that row's second card.
            return row.first_card + std::min(cur.column, row.card_count - 1);
        }
        // No card row lies further that way, so the current card stays where it is.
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
        // Measured from the middle of the current card: at 150 in a 600 px viewport, Page Down
        // looks from 750 on. If no card lies there, the last card is taken, and going up the
        // first.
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
        // Ctrl with an arrow moves the current card without selecting it; this then adds it or
        // takes it out, so a scattered selection can be built from the keyboard.
        if (mods == Qt::ControlModifier) {  // one card more or less in the selection
            const std::set<PageKey> before = selected_;
            if (!selected_.erase(key_of(current_)))
                selected_.insert(key_of(current_));
            anchor_ = current_;
            viewport()->update();
            announce_selection(before);
            return;
        }
        // Plain Space asks for the pages to be dropped, just as Return, Delete and Backspace do.
        press_current();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        press_current();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Shift extends the selection from the anchor, Ctrl moves the current card and leaves the
    // selection as it is, and with both held Shift decides.
    move_current(target, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
}

}  // namespace korvane
