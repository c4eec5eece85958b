/*
 * Keeps a newest-first list of file paths in the preferences, rebuilding it from disk for each
 * operation. Adding or removing a path loads the cleaned list, passes it through a function that
 * touches no stored data, and hands the result to store(). Paths are compared in normalised form,
 * so /a/./b.pdf and /a/b.pdf share one entry.
 */
#include "resources/recent_files.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace korvane::prefs {

namespace {

// Must also be a key of DEFAULTS(), since save_preferences() merges no others.
constexpr const char* KEY = "recent_files";

bool usable(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0')) && QDir::isAbsolutePath(path) &&
           path.toUtf8().size() <= MAX_RECENT_PATH_BYTES;
}

// The form a path is kept and compared in: absolute, without "." or "..".
QString normalised(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return QString();
    // Works on the text alone: symbolic links are not resolved, and a relative path is taken from
    // the current folder.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void store(const QStringList& list) {
    // Made an array explicitly, so that an emptied list is written as [] and not as null.
    Preferences entries = Preferences::array();
    for (const QString& path : list)
        entries.push_back(path.toStdString());
    save_preferences({{KEY, entries}});
}

}  // namespace

QStringList recent_files_of(const Preferences& p) {
    QStringList list;
    if (!p.is_object() || !p.contains(KEY) || !p.at(KEY).is_array())
        return list;
    for (const Preferences& entry : p.at(KEY)) {
        if (list.size() >= MAX_RECENT_FILES)
            break;
        if (!entry.is_string())
            continue;
        const QString path = QString::fromStdString(entry.get<std::string>());
        if (!usable(path))
            continue;
        const QString clean = QDir::cleanPath(path);
        // Compared after cleaning: a later "/a//b.pdf" is dropped when "/a/b.pdf" is already in.
        if (!list.contains(clean))
            list << clean;
    }
    return list;
}

QStringList with_recent_file(const QStringList& list, const QString& path) {
    const QString clean = normalised(path);
    if (!usable(clean))
        return list;
    QStringList out{clean};
    for (const QString& entry : list) {
        // out already holds the new path, so a full list of 10 others keeps its first 9.
        if (out.size() >= MAX_RECENT_FILES)
            break;
        if (entry != clean)
            out << entry;
    }
    return out;
}

QStringList without_recent_file(const QStringList& list, const QString& path) {
    QStringList out = list;
    out.removeAll(normalised(path));
    return out;
}

QStringList load_recent_files() {
    return recent_files_of(load_preferences());
}

void add_recent_file(const QString& path) {
    store(with_recent_file(load_recent_files(), path));
}

void remove_recent_file(const QString& path) {
    store(without_recent_file(load_recent_files(), path));
}

std::vector<RecentFile> recent_files_for_menu() {
    std::vector<RecentFile> entries;
    for (const QString& path : load_recent_files())
        entries.push_back({path, QFileInfo(path).isFile()});
    return entries;
}

}  // namespace korvane::prefs
