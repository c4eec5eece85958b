#pragma once
// The list of recently opened or saved PDFs, newest first, kept in the
// preferences file under "recent_files" (a JSON list of path texts).
//
// The file may have been edited by hand: reading takes the list entry by
// entry and skips anything that is not a usable path (not a text, empty,
// relative, absurdly long, holding a NUL), then duplicates, and stops at
// MAX_RECENT_FILES. A value that is not a list reads as an empty list.
// Writing always stores the cleaned list. GUI thread only, like every
// preferences call; nothing is cached.

#include "resources/preferences.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace korvane::prefs {

inline constexpr int MAX_RECENT_FILES = 10;
// Longest path text kept (in UTF-8 bytes): the usual PATH_MAX.
inline constexpr int MAX_RECENT_PATH_BYTES = 4096;

// The usable entries of a preferences object's "recent_files", cleaned as
// above. Pure: no file is touched.
QStringList recent_files_of(const Preferences& p);

// The list with path put first (made absolute and clean), any earlier copy
// of it removed and the oldest entries dropped beyond the cap. A path that
// is not usable leaves the list as it is.
QStringList with_recent_file(const QStringList& list, const QString& path);
// The list without path (compared once made absolute and clean).
QStringList without_recent_file(const QStringList& list, const QString& path);

// The stored list, read afresh.
QStringList load_recent_files();
// Puts path first in the stored list (after a PDF is opened or saved).
void add_recent_file(const QString& path);
// Takes path out of the stored list (a recent file found missing).
void remove_recent_file(const QString& path);

// One entry of a recent-files menu: the path, and whether a regular file is
// there now (a missing one is shown greyed).
struct RecentFile {
    QString path;
    bool exists = false;
};
std::vector<RecentFile> recent_files_for_menu();

}  // namespace korvane::prefs
