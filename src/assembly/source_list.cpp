/*
 * Keeps two records in step: each entry's set of kept pages, which decides what exists, and the
 * page order, which decides sequence and turn. Places refer to entries by list index, so removing
 * entries must also renumber the order. settle_order repairs an order from the sets, the move and
 * turn functions edit only the order, and parts_to_merge groups it for copying. source_identity
 * stands apart and names an entry's present content for caches.
 */
#include "assembly/source_list.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace korvane {

namespace {

// Page indices run from 0 to page_count - 1; a count of zero or less gives an empty set. Values
// arrive ascending, so the end hint makes each insertion cheap.
std::set<int> all_pages(int page_count) {
    std::set<int> pages;
    for (int i = 0; i < page_count; ++i)
        pages.insert(pages.end(), i);
    return pages;
}

}  // namespace

SourceEntry SourceEntry::from_file(const QString& path, int page_count) {
    SourceEntry e;
    e.path = path;
    e.pages_to_keep = all_pages(page_count);
    return e;
}

// The path stays absent, so the entry can be read only from its bytes. With empty bytes
// reads_bytes() is false and the entry has no identity.
SourceEntry SourceEntry::from_editor(const QByteArray& pdf_bytes, int page_count) {
    SourceEntry e;
    e.pages_to_keep = all_pages(page_count);
    e.data = pdf_bytes;
    e.from_edit = true;
    e.data_digest = QCryptographicHash::hash(pdf_bytes, QCryptographicHash::Sha256);
    return e;
}

bool has_path(const std::vector<SourceEntry>& sources, const QString& path) {
    return std::any_of(sources.begin(), sources.end(),
                       [&](const SourceEntry& e) { return e.path && *e.path == path; });
}

std::vector<int> remove_rows(std::vector<SourceEntry>& sources, std::vector<int> rows) {
    const int count = static_cast<int>(sources.size());
    std::erase_if(rows, [&](int r) { return r < 0 || r >= count; });
    // Highest first, so an erase never shifts a row still to be removed. Sorting also puts repeats
    // side by side, which unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows)
        sources.erase(sources.begin() + r);
    return rows;
}

bool drop_page(std::vector<SourceEntry>& sources, int src, int page) {
    if (src < 0 || src >= static_cast<int>(sources.size()))
        return false;
    return sources[static_cast<std::size_t>(src)].pages_to_keep.erase(page) > 0;
}

PageOrder natural_order(const std::vector<SourceEntry>& sources) {
    PageOrder order;
    for (std::size_t i = 0; i < sources.size(); ++i)
        for (int p : sources[i].pages_to_keep)
            order.push_back({static_cast<int>(i), p, 0});
    return order;
}

// Works in two passes: the first removes or normalises existing places and notes which pages it
// saw, the second adds the kept pages it did not see. A repeated page keeps its first place.
bool settle_order(const std::vector<SourceEntry>& sources, PageOrder& order) {
    const int count = static_cast<int>(sources.size());
    // Pages of each entry already placed.
    std::vector<std::set<int>> placed(sources.size());
    const std::size_t before = order.size();
    bool changed = false;
    std::erase_if(order, [&](PlacedPage& place) {
        if (place.source < 0 || place.source >= count)
            return true;
        const auto s = static_cast<std::size_t>(place.source);
        // The insert fails when the page was already placed, which marks this place as a repeat.
        if (!sources[s].pages_to_keep.count(place.page) || !placed[s].insert(place.page).second)
            return true;
        const int turn = normal_turn(place.turn);
        if (turn != place.turn) {
            place.turn = turn;
            changed = true;
        }
        return false;
    });
    changed = changed || order.size() != before;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        std::vector<PlacedPage> missing;
        for (int p : sources[s].pages_to_keep)
            if (!placed[s].count(p))
                missing.push_back({static_cast<int>(s), p, 0});
        if (missing.empty())
            continue;
        changed = true;
        // Searching from the back finds the entry's last place, and base() of that reverse
        // iterator points just after it. With places from entries 0, 1, 0, 1, missing pages of
        // entry 0 go in at index 3.
        auto last = std::find_if(order.rbegin(), order.rend(),
                                 [&](const PlacedPage& place) { return place.source == static_cast<int>(s); });
        order.insert(last == order.rend() ? order.end() : last.base(), missing.begin(), missing.end());
    }
    return changed;
}

std::vector<int> remove_rows(std::vector<SourceEntry>& sources, PageOrder& order, std::vector<int> rows) {
    const std::vector<int> removed = remove_rows(sources, std::move(rows));
    if (removed.empty())
        return removed;
    std::erase_if(order, [&](const PlacedPage& place) {
        return std::find(removed.begin(), removed.end(), place.source) != removed.end();
    });
    // Each remaining place moves down by the number of removed rows below its entry. With rows 3
    // and 1 removed, entry 4 becomes 2 and entry 2 becomes 1. The places of removed entries must
    // be gone before this, or their old indices could be mistaken for surviving entries.
    for (PlacedPage& place : order)
        place.source -= static_cast<int>(
            std::count_if(removed.begin(), removed.end(), [&](int r) { return r < place.source; }));
    return removed;
}

// The kept set is changed first; if the page was not in it, the order is left alone. Removing only
// the place would not last, since settle_order would put the page back.
bool drop_page(std::vector<SourceEntry>& sources, PageOrder& order, int src, int page) {
    if (!drop_page(sources, src, page))
        return false;
    std::erase_if(order, [&](const PlacedPage& place) { return place.source == src && place.page == page; });
    return true;
}

// Splits the order into moved and staying places, then puts the moved ones back as one block. For
// A B C D, moving index 1 before index 3 keeps A C D, inserts at 2 and gives A C B D.
bool move_places(PageOrder& order, std::vector<int> places, int before) {
    const int count = static_cast<int>(order.size());
    if (places.empty() || before < 0 || before > count)
        return false;
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    if (places.front() < 0 || places.back() >= count)
        return false;
    std::vector<bool> moving(order.size(), false);
    for (int i : places)
        moving[static_cast<std::size_t>(i)] = true;
    // A target among the moved places: the first one after them that stays.
    while (before < count && moving[static_cast<std::size_t>(before)])
        ++before;
    PageOrder moved, kept;
    // The target index counts the moved places too, so it is translated to the number of staying
    // places ahead of it.
    int insert_at = 0;  // in kept
    for (int i = 0; i < count; ++i) {
        if (i == before)
            insert_at = static_cast<int>(kept.size());
        (moving[static_cast<std::size_t>(i)] ? moved : kept).push_back(order[static_cast<std::size_t>(i)]);
    }
    if (before == count)
        insert_at = static_cast<int>(kept.size());
    kept.insert(kept.begin() + insert_at, moved.begin(), moved.end());
    // A move onto its own position, such as index 1 before index 2, ends here, so the caller
    // records no step for it.
    if (kept == order)
        return false;
    order = std::move(kept);
    return true;
}

int normal_turn(int degrees) {
    // The remainder of a negative number is negative in C++, so a full turn is added: -90 becomes
    // 270.
    const int quarter = ((degrees % 360) + 360) % 360;
    // Rounds to the nearest quarter: 44 gives 0, 45 gives 90. The last remainder brings 350,
    // rounded up to 360, back to 0.
    return (quarter + 45) / 90 * 90 % 360;
}

bool turn_places(PageOrder& order, const std::vector<int>& places, int degrees) {
    const int count = static_cast<int>(order.size());
    if (places.empty() || normal_turn(degrees) == 0)
        return false;
    // Every index is checked before the first change, so a bad one leaves the order untouched.
    for (int i : places)
        if (i < 0 || i >= count)
            return false;
    // An index given twice is turned once.
    std::set<int> unique(places.begin(), places.end());
    for (int i : unique) {
        PlacedPage& place = order[static_cast<std::size_t>(i)];
        place.turn = normal_turn(place.turn + degrees);
    }
    return true;
}

// Places with a bad index or a page no longer kept are skipped, but kept pages missing from the
// order are not added; that is settle_order's work. Places from entries 0, 0, 1, 0 give three
// parts, since entry 0 starts a new one when it returns.
std::vector<MergePart> parts_to_merge(const std::vector<SourceEntry>& sources, const PageOrder& order) {
    std::vector<MergePart> parts;
    const int count = static_cast<int>(sources.size());
    for (const PlacedPage& place : order) {
        if (place.source < 0 || place.source >= count ||
            !sources[static_cast<std::size_t>(place.source)].pages_to_keep.count(place.page))
            continue;
        if (parts.empty() || parts.back().source != place.source)
            parts.push_back({place.source, {}, {}});
        parts.back().pages.push_back(place.page);
        parts.back().turns.push_back(normal_turn(place.turn));
    }
    return parts;
}

std::vector<MergePart> parts_to_merge(const std::vector<SourceEntry>& sources) {
    return parts_to_merge(sources, natural_order(sources));
}

std::vector<int> shown_pages(const SourceEntry& entry, int page_count) {
    std::vector<int> pages;
    for (int p : entry.pages_to_keep) {
        // The set is ascending, so no later page can fit either: pages 0, 2, 5 with a page_count
        // of 3 give 0, 2.
        if (p >= page_count)
            break;
        if (p >= 0)
            pages.push_back(p);
    }
    return pages;
}

std::optional<QString> source_identity(const SourceEntry& entry) {
    if (entry.reads_bytes()) {
        // An entry without a stored digest is hashed here, so equal bytes get the same name either
        // way.
        const QByteArray digest = entry.data_digest.isEmpty()
                                      ? QCryptographicHash::hash(entry.data, QCryptographicHash::Sha256)
                                      : entry.data_digest;
        return QStringLiteral("bytes:") + QString::fromLatin1(digest.toHex());
    }
    if (!entry.path)
        return std::nullopt;
    const QFileInfo info(*entry.path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    // Size and time in milliseconds are both part of the name, so a rewrite to the same length
    // still changes it when the modification time differs.
    return QStringLiteral("file:%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace korvane
