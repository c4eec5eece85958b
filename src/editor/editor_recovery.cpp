// Unsaved work of an earlier run put back into the Editor.
#include "editor/editor.h"

#include "editor/recovery.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

bool Editor::restore_work(const recovery::RestoredWork& work) {
    bool opened = false;
    if (!work.document_bytes.isEmpty()) {
        // The copy the record kept: the objects lie where they were put,
        // whatever became of the file since.
        opened = take_document([&] { return EditorDocument::from_bytes(work.document_bytes); },
                               work.source_path, "err_pdf_corrupt",
                               QStringLiteral("Fichier PDF corrompu ou invalide."));
        if (opened)
            // As the record saw the file: a save over a file another program
            // changed since asks first.
            file_identity_ = work.source_identity;
    } else if (work.source_path) {
        opened = take_document([&] { return EditorDocument::from_file(*work.source_path); },
                               work.source_path, "err_pdf_open",
                               QStringLiteral("Impossible d'ouvrir le PDF."));
        if (opened)
            file_identity_ = identity_of_read_file(*work.source_path, doc_.original());
    }
    if (!opened)
        return false;

    annotations_ = work.annotations;
    // The history starts empty: an undo cannot take away what was restored.
    set_document_modified(true);
    const double zoom = work.view.zoom;
    if (std::isfinite(zoom) && zoom >= ZOOM_MIN && zoom <= ZOOM_MAX && zoom != zoom_level())
        view_.set_zoom(zoom);
    try {
        redraw(true);
    } catch (const std::exception& e) {
        ui_.show_error("err_pdf_open", QStringLiteral("Impossible d'ouvrir le PDF."),
                       QString::fromUtf8(e.what()));
    }
    // The page that was in view, at the top of the view.
    const auto placement = view_.page_positions().find(work.view.page);
    if (placement != view_.page_positions().end() && work.view.page > 0) {
        const PagePlacement& p = placement->second;
        canvas_.see(BBox{p.x, p.y, p.x + 1, p.y + std::max(1, canvas_.canvas_height() - 1)}, 0);
    }
    emit document_changed();
    return true;
}

}  // namespace korvane
