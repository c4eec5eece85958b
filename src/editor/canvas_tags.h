#pragma once
// The canvas tag scheme: how the Editor's items are named on the canvas and
// found again. The canvas names items by text tags (its own form); the
// Editor makes and reads them only through this header: role tags as named
// constants, and the typed ids of an annotation, a page, a page label and a
// resize handle. Every annotation item carries exactly annotation_tags(a).

#include "editor/annotation.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::tags {

inline const QString MOVABLE = QStringLiteral("movable");
inline const QString ANNOT_PREFIX = QStringLiteral("annot_");
inline const QString SELECTION = QStringLiteral("selection");
inline const QString RESIZE_HANDLE = QStringLiteral("resize_handle");
inline const QString HANDLE_PREFIX = QStringLiteral("handle_");
inline const QString ROTATION_HANDLE = QStringLiteral("rotation_handle");
inline const QString SELECTABLE_WORD = QStringLiteral("selectable_word");
inline const QString EDIT_WINDOW = QStringLiteral("edit_window");

// The eight resize handles of a selected box, by the corner or edge they
// move. On the canvas a handle carries "resize_handle" and "handle_<dir>"
// (dir: "nw", "n", ..., "w").
enum class ResizeHandle { NW, N, NE, E, SE, S, SW, W };
inline constexpr ResizeHandle RESIZE_HANDLES[] = {ResizeHandle::NW, ResizeHandle::N,
                                                  ResizeHandle::NE, ResizeHandle::E,
                                                  ResizeHandle::SE, ResizeHandle::S,
                                                  ResizeHandle::SW, ResizeHandle::W};
inline const char* to_text(ResizeHandle h) {
    static const char* const names[] = {"nw", "n", "ne", "e", "se", "s", "sw", "w"};
    return names[static_cast<int>(h)];
}
inline std::optional<ResizeHandle> resize_handle(std::string_view text) {
    for (ResizeHandle h : RESIZE_HANDLES)
        if (text == to_text(h))
            return h;
    return std::nullopt;
}
// Which edges a handle moves.
inline bool moves_left(ResizeHandle h) {
    return h == ResizeHandle::NW || h == ResizeHandle::W || h == ResizeHandle::SW;
}
inline bool moves_right(ResizeHandle h) {
    return h == ResizeHandle::NE || h == ResizeHandle::E || h == ResizeHandle::SE;
}
inline bool moves_top(ResizeHandle h) {
    return h == ResizeHandle::NW || h == ResizeHandle::N || h == ResizeHandle::NE;
}
inline bool moves_bottom(ResizeHandle h) {
    return h == ResizeHandle::SW || h == ResizeHandle::S || h == ResizeHandle::SE;
}
// "handle_<dir>".
inline QString handle(ResizeHandle h) {
    return HANDLE_PREFIX + QLatin1String(to_text(h));
}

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
