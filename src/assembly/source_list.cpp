#include "assembly/source_list.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace korvane {

namespace {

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

std::vector<MergePart> parts_to_merge(const std::vector<SourceEntry>& sources) {
    std::vector<MergePart> parts;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SourceEntry& e = sources[i];
        if (e.pages_to_keep.empty())
            continue;
        parts.push_back({static_cast<int>(i), {e.pages_to_keep.begin(), e.pages_to_keep.end()}});
    }
    return parts;
}

std::vector<int> shown_pages(const SourceEntry& entry, int page_count) {
    std::vector<int> pages;
    for (int p : entry.pages_to_keep) {
        if (p >= page_count)
            break;
        if (p >= 0)
            pages.push_back(p);
    }
    return pages;
}

std::optional<QString> source_identity(const SourceEntry& entry) {
    if (entry.reads_bytes()) {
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
    return QStringLiteral("file:%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace korvane
