#include "editor/editor_document.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korvane {

namespace {

[[noreturn]] void fail(const QString& reason) {
    throw pdf::PdfError(reason.toStdString());
}

void check_index(int index, int count) {
    if (index < 0 || index >= count)
        fail(QStringLiteral("page %1 out of range (the document has %2 pages)")
                 .arg(index)
                 .arg(count));
}

}  // namespace

EditorDocument EditorDocument::from_file(const QString& path, const pdf::AbortFlag* abort) {
    // Read in chunks, so that an open no longer wanted stops soon; a large
    // file is kept in a private copy on disk rather than in memory.
    return from_source(pdf::Source::read_file(path, abort));
}

EditorDocument EditorDocument::from_bytes(const QByteArray& bytes) {
    return from_source(pdf::Source(bytes));
}

EditorDocument EditorDocument::from_source(const pdf::Source& source) {
    EditorDocument d;
    d.view_ = pdf::Document::open_source(source);
    d.original_ = source;
    // One damaged page does not make the whole document unreadable: it keeps
    // its neighbour's size and fails again when rendered.
    d.sizes_ = d.view_.page_sizes();
    return d;
}

void EditorDocument::close() {
    view_.close();
    content_.reset();
    original_ = {};
    saved_ = {};
    sizes_.clear();
    words_.clear();
}

pdf::Size EditorDocument::page_size(int index) const {
    check_index(index, page_count());
    return sizes_[static_cast<std::size_t>(index)];
}

pdf::RenderedPage EditorDocument::render(int index, double zoom) const {
    if (!is_open())
        fail("no document is open");
    check_index(index, page_count());
    return view_.load_page(index).render(zoom, max_page_image_pixels());
}

pdf::BandedRender EditorDocument::start_render(int index, double zoom) const {
    if (!is_open())
        fail("no document is open");
    check_index(index, page_count());
    return pdf::BandedRender(view_.load_page(index), zoom, max_page_image_pixels());
}

const std::vector<pdf::Word>& EditorDocument::words(int index) const {
    if (!is_open())
        fail("no document is open");
    check_index(index, page_count());
    const auto it = words_.find(index);
    if (it != words_.end())
        return it->second;
    const pdf::Document* source = &view_;
    if (!saved_.isEmpty()) {
        if (!content_)
            content_ = pdf::Document::open_source(saved_);
        source = &*content_;
    }
    // A saved document has the same pages as the original; should it not,
    // the missing page simply has no words.
    std::vector<pdf::Word> words;
    if (index < source->page_count())
        words = source->load_page(index).words();
    return words_.emplace(index, std::move(words)).first->second;
}

void EditorDocument::adopt_saved(const pdf::Source& saved) {
    // Opened lazily by words(); a failure to reopen our own output shows up there.
    content_.reset();
    saved_ = saved;
    words_.clear();
}

}  // namespace korvane
