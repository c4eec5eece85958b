#include "editor/editor_document.h"

#include <QFile>
#include <QFileInfo>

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
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("%1: no such file").arg(path));
    if (info.isDir())
        fail(QStringLiteral("%1: is a directory").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // Straight into one buffer of the file's size, in chunks, so that an
    // open no longer wanted stops soon. A file that reports no size (a
    // special file) is read as it comes.
    constexpr qint64 kChunk = 8 << 20;
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0) {
        bytes.resize(size);
        qint64 got = 0;
        while (got < size) {
            if (abort && abort->requested())
                throw pdf::Aborted("the file is no longer wanted");
            const qint64 n = file.read(bytes.data() + got, std::min(kChunk, size - got));
            if (n <= 0)
                break;
            got += n;
        }
        // A file cut short while it was read holds what was there.
        bytes.truncate(got);
    } else {
        bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return from_bytes(bytes);
}

EditorDocument EditorDocument::from_bytes(const QByteArray& bytes) {
    EditorDocument d;
    d.view_ = pdf::Document::open_bytes(bytes);
    d.original_ = bytes;
    // One damaged page does not make the whole document unreadable: it keeps
    // its neighbour's size and fails again when rendered.
    d.sizes_ = d.view_.page_sizes();
    return d;
}

void EditorDocument::close() {
    view_.close();
    content_.reset();
    original_.clear();
    saved_.clear();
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
            content_ = pdf::Document::open_bytes(saved_);
        source = &*content_;
    }
    // A saved document has the same pages as the original; should it not,
    // the missing page simply has no words.
    std::vector<pdf::Word> words;
    if (index < source->page_count())
        words = source->load_page(index).words();
    return words_.emplace(index, std::move(words)).first->second;
}

void EditorDocument::adopt_saved(const QByteArray& saved) {
    // Opened lazily by words(); a failure to reopen our own output shows up there.
    content_.reset();
    saved_ = saved;
    words_.clear();
}

}  // namespace korvane
