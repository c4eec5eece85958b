#pragma once
// The results of a document search as the find bar and the results list
// show them: every match in document order (page, then reading order), a
// check box each, the current match, and what the search met on its way
// (pages without usable text, unreadable pages, pages a costly expression
// gave up on). Pages may arrive in any order (the search starts from the
// page in view); each lands in its place.
//
// Plain values, no widgets: the Editor fills it from the search worker's
// results on the GUI thread, and turns its checked matches into censor
// boxes with censor_boxes_for().

#include "editor/annotation.h"
#include "search/matcher.h"
#include "search/search.h"

#include <QString>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// What the user searches for: the typed text with its options, and the
// ready-made patterns ticked. Each becomes one query of the search.
struct FindQuery {
    QString text;
    search::MatchOptions options;
    std::vector<QString> pattern_ids;  // ids of the built-in patterns
    bool operator==(const FindQuery&) const = default;
};

// Where a match (and the censor boxes made from it) came from: a typed
// text, or a pattern by id. The save report names them.
struct CensorOrigin {
    QString pattern_id;  // empty: the typed text
    QString query;       // the typed text, as typed
    bool operator==(const CensorOrigin&) const = default;
    bool operator<(const CensorOrigin& o) const {
        return std::pair(pattern_id, query) < std::pair(o.pattern_id, o.query);
    }
};

// The queries of a FindQuery, compiled, with the origin of each (same
// order); or the first error met. An empty text with no pattern compiles
// to no query at all (not an error).
struct CompiledFind {
    std::vector<search::Matcher> matchers;
    std::vector<CensorOrigin> origins;
};
std::variant<CompiledFind, search::QueryError> compile_find(const FindQuery& query);

struct FoundMatch {
    search::Match match;
    CensorOrigin origin;
    bool checked = true;
};

class FindResults {
public:
    // A new search over a document of page_count pages: no match, nothing
    // searched yet, no current match.
    void reset(int page_count);

    // One page's matches, each tagged with the origin of the query that
    // found it. Returns where they went: [first, first + count).
    std::pair<int, int> add_page(search::PageResult&& page, const std::vector<CensorOrigin>& origins);

    int size() const { return static_cast<int>(found_.size()); }
    bool empty() const { return found_.empty(); }
    const FoundMatch& at(int i) const { return found_[static_cast<std::size_t>(i)]; }
    const std::deque<FoundMatch>& matches() const { return found_; }
    // The matches of one page: [first, first + count).
    std::pair<int, int> page_range(int page) const;

    void set_checked(int i, bool checked);
    void set_all_checked(bool checked);
    int checked_count() const { return checked_; }

    // -1 when there is none.
    int current() const { return current_; }
    void set_current(int i);
    // The next (previous) match, going round; the first (last) when there is
    // no current match. Returns the new current match, -1 when none.
    int next();
    int previous();

    int page_count() const { return page_count_; }
    int pages_searched() const { return pages_searched_; }
    bool finished() const { return page_count_ > 0 && pages_searched_ >= page_count_; }
    const std::vector<int>& pages_without_usable_text() const { return no_text_; }
    const std::vector<int>& unreadable_pages() const { return unreadable_; }
    const std::vector<int>& incomplete_pages() const { return incomplete_; }

    // "3 / 41" (current, counted from 1, over the total); "0 / 41" when no
    // match is current.
    QString count_text() const;

private:
    // A deque: pages come in by the hundred thousand matches on a common
    // word, and a vector grown that far moves them all on the GUI thread.
    std::deque<FoundMatch> found_;
    int checked_ = 0;
    int current_ = -1;
    int page_count_ = 0;
    int pages_searched_ = 0;
    std::vector<int> no_text_, unreadable_, incomplete_;
};

// The censor boxes of the checked matches: one per area (line) of each, in
// document order, over the matched characters with the margin a sweep at
// this zoom gives (the box grown to whole canvas pixels). Text set at an
// angle other than a quarter turn gets a box turned with it. Each box's
// origin is listed beside it (ids as keys).
struct CensorBoxes {
    AnnotationList boxes;
    std::map<std::string, CensorOrigin> origins;
};
CensorBoxes censor_boxes_for(const FindResults& results, double zoom);

}  // namespace korvane
