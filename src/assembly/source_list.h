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

// What one entry gives to a merge: its kept pages, ascending.
struct MergePart {
    int source = 0;  // index in the list
    std::vector<int> pages;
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

// Entries that keep at least one page, in list order.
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
