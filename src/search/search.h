#pragma once
// Searching a document page by page: the matches of one or more compiled
// queries, each with the areas to highlight or censor and a few words of
// context for the results list.
//
// Threading: run_search reads its PageSource and calls on_page on the
// thread that calls it, meant to be a worker: on_page hands each page's
// results to the GUI thread (through a queued call or a mailbox) while later
// pages are read, so the first results show at once. The search holds one
// page's text at a time. It stops between pages, and between two matches
// within a page, once `cancel` is true (a new query, Escape, closing); a
// page cut short is not reported. No call blocks on anything but the
// source, and no exception from the source escapes: a page it cannot read
// is counted.

#include "search/matcher.h"
#include "search/page_text.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <span>
#include <vector>

namespace korvane::search {

// The matched characters of one line, page units.
struct MatchArea {
    QRectF box;  // bounds of their boxes
    // Their box along the text's direction (upper-left, upper-right,
    // lower-right, lower-left as the text reads): the same as box for
    // upright text, tighter for text set at an angle.
    std::array<QPointF, 4> quad;
};

struct Match {
    int page = 0;
    int query = 0;                 // index of the query that found it
    std::vector<MatchArea> areas;  // one per line it spans, in reading order
    // As printed, but white space (line breaks too) shows as one space and
    // a word hyphenated at a line end as one word.
    QString text;
    QString before;                // up to a few words printed before it on the page
    QString after;                 // and after it
};

struct PageResult {
    int page = 0;
    std::vector<Match> matches;  // in reading order
    bool readable = true;        // false: the source could not read the page
    bool usable_text = true;     // false: most characters have no Unicode (searched all the same)
    // False when a query gave up on this page at its match limit; the
    // matches found before it are kept.
    bool complete = true;
};

struct SearchSummary {
    int pages_searched = 0;  // pages read and reported, unreadable ones included
    int matches = 0;
    std::vector<int> pages_without_usable_text;
    std::vector<int> unreadable_pages;   // the source threw
    std::vector<int> incomplete_pages;   // a query gave up at its match limit
    bool cancelled = false;
};

// How many words of context a match carries on each side, at most, and
// how many characters that may take.
inline constexpr int CONTEXT_WORDS = 5;
inline constexpr int CONTEXT_CHARS = 60;

// The matches of every query on one page. Matches of different queries may
// overlap; each query's own do not. With cancel set during the call the
// result is partial and complete is false.
PageResult search_page(const PageText& text, int page, std::span<const Matcher> queries,
                       const std::atomic<bool>* cancel = nullptr);

using PageCallback = std::function<void(PageResult&&)>;

// Reads every page of source from first_page to the end, then from the
// start up to first_page (a search from the page in view), and hands each
// page's result to on_page (pages without matches too, so a caller can show
// progress), in the order read.
SearchSummary run_search(PageSource& source, std::span<const Matcher> queries, const std::atomic<bool>& cancel,
                         const PageCallback& on_page, int first_page = 0);

}  // namespace korvane::search
