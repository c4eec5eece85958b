/*
 * Turns a typed text and ticked patterns into matchers, gathers the matches page by page into one
 * list ordered by page, and makes censor boxes from the checked ones. The matchers and origins
 * from compile_find share one order, and add_page relies on it when it uses a match's query number
 * as an index into the origins. The list, the checked count and the current index change together,
 * so that counts and navigation hold while pages are still arriving. censor_boxes_for reads the
 * finished or partial list without changing it.
 */
#include "editor/find_results.h"

#include "search/patterns.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Text turned by less than this from a quarter turn counts as upright (or
// turned with its page): its box is the bounds of its characters.
constexpr double ANGLE_TOLERANCE_DEGREES = 0.5;

// Equal page numbers are kept, so a page added twice is listed twice.
void insert_sorted(std::vector<int>& pages, int page) {
    pages.insert(std::upper_bound(pages.begin(), pages.end(), page), page);
}

}  // namespace

std::variant<CompiledFind, search::QueryError> compile_find(const FindQuery& query) {
    CompiledFind out;
    // Blank text adds neither matcher nor origin. Otherwise the matcher gets the text untrimmed,
    // while the origin keeps the trimmed form.
    if (!query.text.trimmed().isEmpty()) {
        auto m = search::Matcher::from_query(query.text, query.options);
        if (auto* e = std::get_if<search::QueryError>(&m))
            return *e;
        out.matchers.push_back(std::get<search::Matcher>(std::move(m)));
        out.origins.push_back(CensorOrigin{QString(), query.text.trimmed()});
    }
    for (const QString& id : query.pattern_ids) {
        const auto& patterns = search::builtin_patterns();
        const auto p = std::find_if(patterns.begin(), patterns.end(),
                                    [&](const search::Pattern& x) { return x.id == id; });
        // An unknown id is skipped before either vector grows, so matchers[i] still belongs to
        // origins[i].
        if (p == patterns.end())
            continue;
        auto m = search::Matcher::from_pattern(*p);
        if (auto* e = std::get_if<search::QueryError>(&m))
            return *e;
        out.matchers.push_back(std::get<search::Matcher>(std::move(m)));
        out.origins.push_back(CensorOrigin{id, QString()});
    }
    return out;
}

void FindResults::reset(int page_count) {
    *this = FindResults();
    // A negative count becomes 0, and with 0 pages finished() stays false.
    page_count_ = std::max(0, page_count);
}

std::pair<int, int> FindResults::add_page(search::PageResult&& page,
                                          const std::vector<CensorOrigin>& origins) {
    ++pages_searched_;
    if (!page.readable)
        insert_sorted(unreadable_, page.page);
    else if (!page.usable_text)
        insert_sorted(no_text_, page.page);
    if (!page.complete)
        insert_sorted(incomplete_, page.page);

    // Finds the first match of a later page, so the page's own matches stay together in the order
    // they came.
    const auto at = std::upper_bound(found_.begin(), found_.end(), page.page,
                                     [](int p, const FoundMatch& f) { return p < f.match.page; });
    // Taken before the insert, which invalidates the iterator. It is never negative, so a current_
    // of -1 is not shifted below; with current_ 5, first 3 and 4 new matches, current_ becomes 9.
    const int first = static_cast<int>(at - found_.begin());
    std::vector<FoundMatch> added;
    added.reserve(page.matches.size());
    for (search::Match& m : page.matches) {
        FoundMatch f;
        const auto q = static_cast<std::size_t>(m.query);
        // A query number outside origins leaves the origin empty rather than reading past the end.
        if (q < origins.size())
            f.origin = origins[q];
        f.match = std::move(m);
        added.push_back(std::move(f));
    }
    const int count = static_cast<int>(added.size());
    found_.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // New matches start out checked, so the whole batch counts.
    checked_ += count;
    // The current match stays the same match.
    if (current_ >= first)
        current_ += count;
    return {first, count};
}

// For matches on pages 0, 0, 2, 2, 2, 5, page 2 gives {2, 3}. Page 3 gives {5, 0}: an empty range
// at the place its matches would take.
std::pair<int, int> FindResults::page_range(int page) const {
    const auto lo = std::lower_bound(found_.begin(), found_.end(), page,
                                     [](const FoundMatch& f, int p) { return f.match.page < p; });
    const auto hi = std::upper_bound(lo, found_.end(), page,
                                     [](int p, const FoundMatch& f) { return p < f.match.page; });
    return {static_cast<int>(lo - found_.begin()), static_cast<int>(hi - lo)};
}

void FindResults::set_checked(int i, bool checked) {
    if (i < 0 || i >= size())
        return;
    FoundMatch& f = found_[static_cast<std::size_t>(i)];
    // Setting the same state again must not move the running count.
    if (f.checked == checked)
        return;
    f.checked = checked;
    checked_ += checked ? 1 : -1;
}

void FindResults::set_all_checked(bool checked) {
    for (FoundMatch& f : found_)
        f.checked = checked;
    checked_ = checked ? size() : 0;
}

void FindResults::set_current(int i) { current_ = (i >= 0 && i < size()) ? i : -1; }

int FindResults::next() {
    if (found_.empty())
        return current_ = -1;
    current_ = current_ < 0 ? 0 : (current_ + 1) % size();
    return current_;
}

int FindResults::previous() {
    if (found_.empty())
        return current_ = -1;
    // Both the first match and no current match (-1) lead to the last one.
    current_ = current_ <= 0 ? size() - 1 : current_ - 1;
    return current_;
}

QString FindResults::count_text() const {
    return QStringLiteral("%1 / %2").arg(current_ < 0 ? 0 : current_ + 1).arg(size());
}

CensorBoxes censor_boxes_for(const FindResults& results, double zoom) {
    CensorBoxes out;
    // Written as a negation so that NaN also falls back to 1; zoom is a divisor below.
    if (!(zoom > 0))
        zoom = 1;
    for (const FoundMatch& f : results.matches()) {
        if (!f.checked)
            continue;
        for (const search::MatchArea& area : f.match.areas) {
            const QLineF base(area.quad[0], area.quad[1]);
            const QLineF side(area.quad[0], area.quad[3]);
            const double angle = base.length() > 0 ? std::atan2(base.dy(), base.dx()) * 180.0 / M_PI : 0.0;
            // The distance to the nearest quarter turn, from 0 to 45: 89.7 degrees gives 0.3 and
            // counts as upright, 30 degrees gives 30 and gets a turned box.
            const double off_quarter = std::abs(std::remainder(angle, 90.0));
            Annotation box;
            if (off_quarter <= ANGLE_TOLERANCE_DEGREES) {
                // What a sweep over these characters gives: their box grown
                // outward to whole canvas pixels (placements are whole
                // pixels, so the page offset does not change the rounding).
                const double x0 = std::floor(area.box.left() * zoom) / zoom;
                // At zoom 1.5 a top of 10.5 is 15.75 canvas pixels, floored to 15, which is 10 in
                // page units.
                const double y0 = std::floor(area.box.top() * zoom) / zoom;
                const double x1 = std::ceil(area.box.right() * zoom) / zoom;
                const double y1 = std::ceil(area.box.bottom() * zoom) / zoom;
                AnnotationOverrides size;
                size.width = x1 - x0;
                size.height = y1 - y0;
                box = create_censure_annotation(f.match.page, x0, y0, size);
            } else {
                // A box turned with the text, half a canvas pixel wider on
                // every side, as the sweep's rounding grows a box at most.
                const double grow = 1.0 / zoom;
                const double w = base.length() + grow;
                const double h = side.length() + grow;
                // The middle of the diagonal is the centre of the turned text, so the unturned box
                // is laid out around it and the rotation is passed separately.
                const QPointF centre = (area.quad[0] + area.quad[2]) / 2;
                AnnotationOverrides size;
                size.width = w;
                size.height = h;
                size.rotation = angle;
                box = create_censure_annotation(f.match.page, centre.x() - w / 2, centre.y() - h / 2, size);
            }
            // Done before the move below, while box.id can still be read.
            out.origins.emplace(box.id, f.origin);
            out.boxes.push_back(std::move(box));
        }
    }
    return out;
}

}  // namespace korvane
