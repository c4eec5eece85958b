#pragma once
// The Editor's open document.
//
// It keeps the PDF's bytes as opened (a pdf::Source: in memory, or for a
// large file in a private copy on disk). Page images always come from that
// original, so a page never shows a saved object under its live annotation.
// Each save builds its output from a fresh copy of the original plus the
// current annotation list (see save_pipeline.h), then hands the result back
// with adopt_saved(): from then on the words of the censor selection and the
// bytes handed to the Modify tab come from the saved content, while pages
// are still rendered from the original. A later save therefore never draws
// an object twice.
//
// Threading: it belongs to one thread at a time: the thread that opened it,
// or the one it was handed to whole (the Editor's is opened on the
// DocumentOpener's worker and then belongs to the GUI thread); its engine
// documents are used and closed there only. A
// worker that needs the pages opens its own document from original() (a
// pdf::Source shared read-only). Failures: the opening and reading calls
// throw pdf::PdfError with the engine's reason and leave the object as it
// was.

#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {

class EditorDocument {
public:
    EditorDocument() = default;
    EditorDocument(EditorDocument&&) noexcept = default;
    EditorDocument& operator=(EditorDocument&&) noexcept = default;

    // Reads the whole file, then opens it. Throws pdf::PdfError with the
    // reason (unreadable file, not a PDF, needs a password, ...). Given a
    // flag, the read looks at it between chunks and throws pdf::Aborted once
    // it is requested (a document opened in the background and no longer
    // wanted).
    static EditorDocument from_file(const QString& path, const pdf::AbortFlag* abort = nullptr);
    static EditorDocument from_bytes(const QByteArray& bytes);
    static EditorDocument from_source(const pdf::Source& source);

    bool is_open() const { return view_.is_open(); }
    void close();

    int page_count() const { return static_cast<int>(sizes_.size()); }
    // Sizes are read once at opening; a page's size never changes.
    pdf::Size page_size(int index) const;
    const std::vector<pdf::Size>& page_sizes() const { return sizes_; }

    // Most pixels one page image may hold (64 MB as RGB32). A page whose
    // render would be larger is rendered smaller and shown stretched: every
    // normal page size stays sharp up to A3 at 400 %, and an absurd MediaBox
    // cannot make one page eat gigabytes.
    static constexpr long long max_page_image_pixels() { return 4096LL * 4096LL; }

    // Page image at zoom, from the original content.
    pdf::RenderedPage render(int index, double zoom) const;

    // The same image, drawn a band at a time by the caller (see
    // pdf::BandedRender); the job keeps the engine document alive.
    pdf::BandedRender start_render(int index, double zoom) const;

    // Words of a page from the current content (after the last save, if
    // any); cached per page until the content changes.
    const std::vector<pdf::Word>& words(int index) const;

    const pdf::Source& original() const { return original_; }
    // The saved content when a save happened, else the original.
    const pdf::Source& content() const { return saved_.isEmpty() ? original_ : saved_; }
    bool has_saved_content() const { return !saved_.isEmpty(); }

    // After a successful save: words and content now come from saved.
    void adopt_saved(const pdf::Source& saved);

private:
    pdf::Source original_;
    pdf::Source saved_;
    pdf::Document view_;                      // opened from original_
    mutable std::optional<pdf::Document> content_;  // opened from saved_ on demand
    std::vector<pdf::Size> sizes_;
    mutable std::map<int, std::vector<pdf::Word>> words_;
};

}  // namespace korvane
