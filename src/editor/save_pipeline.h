#pragma once
// Drawing the annotation list into a PDF: for each page, the censor boxes
// first (redaction marks, applied once), then texts, pictures and shapes in
// list order. Works on a fresh document opened from the given bytes, so the
// caller's open document is never changed and a failed save changes nothing.

#include "editor/annotation.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace korvane {

struct SaveSettings {
    bool compress_images = true;  // garbage collection 4 and stream compression always
};

// Returns the bytes of the complete saved PDF. Throws pdf::PdfError (engine
// failures, unreadable pictures) or ColorError (malformed colour).
// What a successful save could not do and the user must be told.
struct SaveReport {
    // Picture files that no longer exist: left out, the save goes on.
    std::vector<QString> pictures_left_out;
    // Characters of texts that no installed font can draw, each once: they
    // were written as '?'.
    QString characters_replaced;
};

QByteArray build_saved_pdf(const QByteArray& original, const AnnotationList& annotations,
                           const SaveSettings& settings, SaveReport* report = nullptr);

}  // namespace korvane
