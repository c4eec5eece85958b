#pragma once
// The Modify tab's sources and the pages kept of each: plain values and
// functions, no widgets and no engine. The tab's list box shows one row per
// entry, in the same order; every change here is mirrored there.

#include <QByteArray>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace korvane {

// One source PDF of the list.
struct SourceEntry {
    std::optional<QString> path;  // as the open dialog gave it; absent on the from-editor entry
    std::set<int> pages_to_keep;  // page indices from 0; all pages when the entry is made
    QByteArray data;              // the whole PDF in memory; the from-editor entry only
    bool from_edit = false;
    // SHA-256 of data, made with the entry: names its bytes in the
    // thumbnail cache without hashing them again at every redraw.
    QByteArray data_digest;

    static SourceEntry from_file(const QString& path, int page_count);
    static SourceEntry from_editor(const QByteArray& pdf_bytes, int page_count);

    // Read from data when it holds them, else from the file at path.
    bool reads_bytes() const { return !data.isEmpty(); }
};

// One kept page in the order the grid shows it and the merge writes it.
struct PlacedPage {
    int source = 0;  // index of the entry in the list
    int page = 0;    // index in the source
    int turn = 0;    // degrees clockwise over the page's own rotation: 0, 90, 180 or 270
    friend bool operator==(const PlacedPage&, const PlacedPage&) = default;
};

// Every kept page of every entry, in the order shown and merged. With
// nothing moved, the entries in list order, each entry's kept pages
// ascending: the same pages as the entries' pages_to_keep, which stay the
// record of what is kept; an order always holds exactly those pages.
using PageOrder = std::vector<PlacedPage>;

// A stretch of the order taken from one entry: what one copy of pages
// from one source gives to a merge.
struct MergePart {
    int source = 0;  // index in the list
    std::vector<int> pages;
    std::vector<int> turns;  // one per page, as PlacedPage::turn
};

// True when an entry with this very path text is in the list.
bool has_path(const std::vector<SourceEntry>& sources, const QString& path);

// Removes the entries at these rows, from the highest down. Rows out of
// range and repeated rows are ignored. Returns the rows removed, highest
// first, so the caller can remove the same rows from the list box.
std::vector<int> remove_rows(std::vector<SourceEntry>& sources, std::vector<int> rows);

// Takes page out of entry src's kept pages. False (and nothing changed) when
// src is not an entry or the page is no longer kept.
bool drop_page(std::vector<SourceEntry>& sources, int src, int page);

// The order with nothing moved or turned.
PageOrder natural_order(const std::vector<SourceEntry>& sources);

// Brings an order in line with the entries' kept pages: places of pages no
// longer kept (or of entries gone, or repeated) go; kept pages it lacks come
// after the last place of their entry, or at the end in list order, ascending.
// True when it changed anything.
bool settle_order(const std::vector<SourceEntry>& sources, PageOrder& order);

// Removes rows as above, with their places in the order; the places of the
// entries that stay are renumbered.
std::vector<int> remove_rows(std::vector<SourceEntry>& sources, PageOrder& order, std::vector<int> rows);

// Drops a page as above, and its place in the order.
bool drop_page(std::vector<SourceEntry>& sources, PageOrder& order, int src, int page);

// Moves the places at these indices (kept in their order) so that they come
// just before the place that is now at index `before` (order.size(): to the
// end). A `before` among the moved places means before the first place
// after it that does not move. False, with nothing changed, when the order
// would stay the same or an index is out of range.
bool move_places(PageOrder& order, std::vector<int> places, int before);

// Turns the pages at these indices by degrees (a multiple of 90, either
// sign). False, with nothing changed, when there is nothing to turn.
bool turn_places(PageOrder& order, const std::vector<int>& places, int degrees);

// Normalised turn: 0, 90, 180 or 270.
int normal_turn(int degrees);

// The order as stretches of one entry each, every stretch a copy of pages
// from one source; entries that keep nothing give nothing.
std::vector<MergePart> parts_to_merge(const std::vector<SourceEntry>& sources, const PageOrder& order);
// The same over the natural order: entries in list order, pages ascending.
std::vector<MergePart> parts_to_merge(const std::vector<SourceEntry>& sources);

// Kept pages of an entry that a source of page_count pages has, ascending
// (a file changed on disk may have fewer pages than were kept).
std::vector<int> shown_pages(const SourceEntry& entry, int page_count);

// Names what an entry's pages look like now, for caching what was drawn of
// them: the path with the file's size and modification time, or the digest
// of the entry's bytes. A file that changed on disk gets a new name. Absent
// when the file is not there (or is not a plain file).
std::optional<QString> source_identity(const SourceEntry& entry);

}  // namespace korvane
