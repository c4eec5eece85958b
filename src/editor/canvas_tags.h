#pragma once
// The canvas tag scheme: how the Editor's items are named on the canvas and
// found again. Every annotation item carries exactly annotation_tags(a).

#include "editor/annotation.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace korvane::tags {

inline const QString MOVABLE = QStringLiteral("movable");
inline const QString ANNOT_PREFIX = QStringLiteral("annot_");
inline const QString SELECTION = QStringLiteral("selection");
inline const QString RESIZE_HANDLE = QStringLiteral("resize_handle");
inline const QString HANDLE_PREFIX = QStringLiteral("handle_");
inline const QString ROTATION_HANDLE = QStringLiteral("rotation_handle");
inline const QString SELECTABLE_WORD = QStringLiteral("selectable_word");
inline const QString EDIT_WINDOW = QStringLiteral("edit_window");

// "annot_<id>": every item of one annotation.
inline QString annot(const std::string& id) {
    return ANNOT_PREFIX + QString::fromStdString(id);
}
// "page_<n>": the page image; "page_label_<n>": its label.
inline QString page(int n) {
    return QStringLiteral("page_%1").arg(n);
}
inline QString page_label(int n) {
    return QStringLiteral("page_label_%1").arg(n);
}

// "movable", "annot_<id>", "page_<n>_annot".
inline QStringList annotation_tags(const Annotation& a) {
    return {MOVABLE, annot(a.id), QStringLiteral("page_%1_annot").arg(a.page)};
}

// The identifier after "prefix" in the first tag that starts with it.
inline std::optional<std::string> suffix_of(const QStringList& item_tags, const QString& prefix) {
    for (const QString& t : item_tags)
        if (t.startsWith(prefix))
            return t.mid(prefix.size()).toStdString();
    return std::nullopt;
}

}  // namespace korvane::tags
