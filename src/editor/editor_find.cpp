// Find and censor as the Editor runs it: the search on its worker, the
// results as they come, the highlights over the pages in view, and the
// checked matches turned into censor boxes in one step of the history.
#include "editor/editor.h"

#include "editor/find_worker.h"
#include "platform/text_recognition.h"
#include "search/scan_words.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

const QString FIND_MATCH_TAG = QStringLiteral("find_match");
// See-through fills (#AARRGGBB): the text shows through, and thousands of
// them in view paint far sooner than a stipple pattern would.
const QString MATCH_FILL = QStringLiteral("#66FFD400");
const QString CURRENT_FILL = QStringLiteral("#80FF8C00");
const QString CURRENT_OUTLINE = QStringLiteral("#FF4500");
// Canvas pixels kept around the current match when it is scrolled into view.
constexpr int MATCH_SCROLL_MARGIN = 80;

}  // namespace

std::optional<search::QueryError> Editor::find(const FindQuery& query) {
    if (!has_document())
        return std::nullopt;
    auto compiled = compile_find(query);
    if (auto* error = std::get_if<search::QueryError>(&compiled))
        return *error;
    CompiledFind& c = std::get<CompiledFind>(compiled);
    last_find_query_ = query;
    if (find_worker_)
        find_worker_->cancel();
    find_results_.reset(total_pages());
    find_origins_ = std::move(c.origins);
    if (c.matchers.empty()) {
        find_generation_ = 0;
        find_results_.reset(0);
        draw_find_highlights();
        emit find_changed();
        return std::nullopt;
    }
    if (!find_worker_) {
        try {
            find_worker_ = std::make_unique<FindWorker>([this](FindPageResult r) { on_find_page(std::move(r)); });
        } catch (const std::exception&) {
            // No thread to be had: nothing is searched, and the bar says so
            // through an empty, unfinished result.
            find_generation_ = 0;
            emit find_changed();
            return std::nullopt;
        }
    }
    const PageRange visible = view_.visible_pages();
    const int first_page = visible.empty() ? 0 : visible.first;
    // Scans are read for the search too, those in view first; what was read
    // of any page so far is searched in place of its (empty) engine text,
    // and each page read later runs the search again (scan_page_read).
    scans_.want(doc_.content(), scan_pages_wanted(),
                ocr::languages_for(QString::fromStdString(ui_.interface_language())));
    auto read_pages = std::make_shared<FindWorker::ReadPages>();
    for (const auto& [page, words] : scans_.all_words()) {
        std::vector<search::ReadWord> read;
        read.reserve(words.size());
        for (const pdf::Word& w : words)
            read.push_back({QRectF(QPointF(w.box.x0, w.box.y0), QPointF(w.box.x1, w.box.y1)),
                            QString::fromStdString(w.text)});
        (*read_pages)[page] = search::text_from_read_words(read);
    }
    find_generation_ = find_worker_->start(doc_.content(), total_pages(), std::move(c.matchers),
                                           first_page, std::move(read_pages));
    draw_find_highlights();
    emit find_changed();
    return std::nullopt;
}

void Editor::stop_find() {
    last_find_query_.reset();
    // Scans out of view were read for the search alone.
    if (censor_.active())
        read_scans_in_view();
    else
        scans_.stop();
    if (find_worker_)
        find_worker_->cancel();
    find_generation_ = 0;
    find_results_.reset(0);
    find_origins_.clear();
    canvas_.delete_tag(FIND_MATCH_TAG);
    emit find_changed();
}

void Editor::on_find_page(FindPageResult result) {
    if (result.generation != find_generation_ || find_generation_ == 0)
        return;
    const int page = result.page.page;
    const auto [first, count] = find_results_.add_page(std::move(result.page), find_origins_);
    bool scroll = false;
    if (find_results_.current() < 0 && count > 0) {
        // The first match found (from the page in view on) becomes current.
        find_results_.set_current(first);
        scroll = true;
    }
    if (scroll)
        scroll_to_match(find_results_.current());
    if (count > 0 && (scroll || view_.visible_pages().contains(page)))
        draw_find_highlights();
    if (count > 0)
        emit find_matches_added(first, count);
    emit find_changed();
}

void Editor::set_find_checked(int match, bool checked) {
    find_results_.set_checked(match, checked);
    emit find_changed();
}

void Editor::set_all_find_checked(bool checked) {
    find_results_.set_all_checked(checked);
    emit find_changed();
}

void Editor::find_next() {
    if (find_results_.next() >= 0)
        scroll_to_match(find_results_.current());
    draw_find_highlights();
    emit find_changed();
}

void Editor::find_previous() {
    if (find_results_.previous() >= 0)
        scroll_to_match(find_results_.current());
    draw_find_highlights();
    emit find_changed();
}

void Editor::go_to_match(int match) {
    if (match < 0 || match >= find_results_.size())
        return;
    find_results_.set_current(match);
    scroll_to_match(match);
    draw_find_highlights();
    emit find_changed();
}

void Editor::scroll_to_match(int match) {
    if (match < 0 || match >= find_results_.size())
        return;
    const search::Match& m = find_results_.at(match).match;
    const auto placement = view_.page_positions().find(m.page);
    if (placement == view_.page_positions().end() || m.areas.empty())
        return;
    QRectF all = m.areas.front().box;
    for (const search::MatchArea& a : m.areas)
        all = all.united(a.box);
    const double z = zoom_level();
    const BBox box{int(std::floor(all.left() * z + placement->second.x)),
                   int(std::floor(all.top() * z + placement->second.y)),
                   int(std::ceil(all.right() * z + placement->second.x)),
                   int(std::ceil(all.bottom() * z + placement->second.y))};
    canvas_.see(box, MATCH_SCROLL_MARGIN);
}

void Editor::draw_find_highlights() {
    canvas_.delete_tag(FIND_MATCH_TAG);
    if (find_results_.empty() || view_.page_positions().empty())
        return;
    const PageRange visible = view_.visible_pages();
    if (visible.empty())
        return;
    const double z = zoom_level();
    const QStringList match_tags{FIND_MATCH_TAG};
    for (int page = visible.first; page <= visible.last; ++page) {
        const auto placement = view_.page_positions().find(page);
        if (placement == view_.page_positions().end())
            continue;
        const double ox = placement->second.x, oy = placement->second.y;
        const auto [first, count] = find_results_.page_range(page);
        for (int i = first; i < first + count; ++i) {
            const bool current = i == find_results_.current();
            for (const search::MatchArea& a : find_results_.at(i).match.areas) {
                std::vector<QPointF> corners;
                corners.reserve(4);
                for (const QPointF& p : a.quad)
                    corners.emplace_back(p.x() * z + ox, p.y() * z + oy);
                ShapeStyle style;
                if (current) {
                    style.outline = CURRENT_OUTLINE;
                    style.width = 2;
                }
                const ItemId id = canvas_.create_polygon(corners, style, match_tags);
                canvas_.set_fill(id, current ? CURRENT_FILL : MATCH_FILL, QString());
            }
        }
    }
}

int Editor::censor_checked_matches() {
    if (!has_document() || find_results_.checked_count() == 0)
        return 0;
    CensorBoxes made = censor_boxes_for(find_results_, zoom_level());
    if (made.boxes.empty())
        return 0;
    save_undo_state();
    const int added = static_cast<int>(made.boxes.size());
    for (auto& [id, origin] : made.origins)
        censor_origins_.insert_or_assign(id, std::move(origin));
    annotations_.insert(annotations_.end(), std::make_move_iterator(made.boxes.begin()),
                        std::make_move_iterator(made.boxes.end()));
    // Censored once: pressing the button again does not lay a second box.
    find_results_.set_all_checked(false);
    update_view();
    emit find_changed();
    return added;
}

std::vector<std::pair<CensorOrigin, int>> Editor::censored_by_search() const {
    std::vector<std::pair<CensorOrigin, int>> counts;
    for (const Annotation& a : annotations_) {
        if (!a.is_censor_box())
            continue;
        const auto origin = censor_origins_.find(a.id);
        if (origin == censor_origins_.end())
            continue;
        const auto known = std::find_if(counts.begin(), counts.end(),
                                        [&](const auto& c) { return c.first == origin->second; });
        if (known != counts.end())
            ++known->second;
        else
            counts.emplace_back(origin->second, 1);
    }
    return counts;
}

}  // namespace korvane
