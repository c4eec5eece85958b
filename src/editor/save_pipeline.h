#pragma once
// Drawing the annotation list into a PDF: for each page, the censor boxes
// first (redaction marks, applied once), then texts, pictures and shapes in
// list order. Works on a fresh document opened from the given bytes, so the
// caller's open document is never changed and a failed save changes nothing.

#include "editor/annotation.h"
#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace korvane {

struct SaveSettings {
    bool compress_images = true;  // garbage collection 4 and stream compression always
    // Read the written bytes back and make sure nothing is left under any
    // censor box (off only to measure what the check costs).
    bool verify_redactions = true;
    // Told after each step of a long save: each page the save changes, then
    // each page the check reads back (done of total steps).
    std::function<void(int done, int total)> progress;
};

// Returns the bytes of the complete saved PDF. Throws pdf::PdfError (engine
// failures, unreadable pictures, something left under a censor box in the
// written bytes) or ColorError (malformed colour).
//
// Censor boxes: the words under each box are read before it is applied;
// once the pages are redacted, those words are taken out of the document's
// other places (see pdf::Document::scrub_words), except words shorter than
// three characters or still visible in the text elsewhere.
// What a successful save could not do and the user must be told.
struct SaveReport {
    // Picture files that no longer exist: left out, the save goes on.
    std::vector<QString> pictures_left_out;
    // Characters of texts that no installed font can draw, each once: they
    // were written as '?'.
    QString characters_replaced;
    // Censor boxes whose area was checked in the written bytes.
    int areas_checked = 0;
    // Places other than page content the censored words were taken out of.
    pdf::ScrubReport cleaned;
    // Censored words left where they stood outside the pages: shorter than
    // three characters, or still visible in the text elsewhere.
    std::vector<std::string> words_left;
};

QByteArray build_saved_pdf(const QByteArray& original, const AnnotationList& annotations,
                           const SaveSettings& settings, SaveReport* report = nullptr);

// Reads written bytes afresh and throws pdf::PdfError, naming the page, when
// anything is still under one of the censor boxes of annotations: text,
// picture pixels, drawings lying wholly inside, annotations or form fields.
void verify_censor_boxes(const QByteArray& written, const AnnotationList& annotations,
                         const std::function<void()>& page_read = {});

}  // namespace korvane
