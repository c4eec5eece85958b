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
    // Read the written bytes back and check them whole (off only to
    // measure what the check costs; the page count is checked even then).
    bool verify_redactions = true;
    // Told after each step of a long save: each page the save changes, then
    // each page the check reads back (done of total steps).
    std::function<void(int done, int total)> progress;
    // Called at each page of each pass and before the output is written; a
    // save that is to stop throws from it (pdf::Aborted), which leaves the
    // save there.
    std::function<void()> checkpoint;
    // Called with the written bytes as soon as they exist, before they are
    // checked (work on them can go on beside the check).
    std::function<void(const QByteArray&)> written;
};

// Returns the bytes of the complete saved PDF. Throws pdf::PdfError (engine
// failures, unreadable pictures, a written file that fails its check) or
// ColorError (malformed colour).
//
// The check reads the written bytes back afresh and compares them with the
// original, page by page (pdf::WrittenCheck): the same page count; nothing
// left under any censor box; everywhere else exactly what the original
// showed (characters at their places, pictures, annotations), apart from
// the objects the save drew. A failure names the page and what differs.
// Since the written text beside the boxes is the original's, a censored
// word can be in the written file only where the original showed it
// outside every box.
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
    // Other names (hard links) of the file written over: a save puts a new
    // file in place, so they keep the old content, uncensored. Filled in by
    // whoever writes the file.
    int other_names = 0;
};

QByteArray build_saved_pdf(const pdf::Source& original, const AnnotationList& annotations,
                           const SaveSettings& settings, SaveReport* report = nullptr);

// Reads written bytes afresh and throws pdf::PdfError, naming the page, when
// anything is still under one of the censor boxes of annotations: text,
// picture pixels, drawings lying wholly inside, annotations or form fields.
void verify_censor_boxes(const QByteArray& written, const AnnotationList& annotations,
                         const std::function<void()>& page_read = {});

}  // namespace korvane
