// Document and page handles: opening, closing, page access.
#include "platform/pdf_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <utility>

namespace korvane::pdf {

using detail::engine;
using detail::engine_call;
using detail::fail;

detail::DocState::DocState() {
    char token[24];
    std::snprintf(token, sizeof token, " %016llx\n",
                  static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    added_mark = std::string(kAddedContentPrefix) + token;
}

detail::DocState::~DocState() {
    if (!doc)
        return;
    fz_context* ctx = engine();
    for (auto& entry : fonts)
        pdf_drop_obj(ctx, entry.second);
    for (auto& entry : pictures)
        pdf_drop_obj(ctx, entry.second.ref);
    for (auto& entry : fallback_fonts) {
        pdf_drop_obj(ctx, entry.second.ref);
        fz_drop_font(ctx, entry.second.font);
    }
    fz_drop_document(ctx, doc);
}

detail::PageState::~PageState() {
    if (page)
        fz_drop_page(engine(), page);
}

namespace {

// A stream over a source's private file: each document has its own
// position and buffer over the shared descriptor (pread moves no shared
// offset, so documents on several threads read it side by side).
struct FileSourceStream {
    int fd;
    std::int64_t size;
    std::int64_t offset;  // where the next read starts
    unsigned char buffer[64 * 1024];
};

int next_file_source(fz_context* ctx, fz_stream* stm, size_t) {
    auto* state = static_cast<FileSourceStream*>(stm->state);
    ssize_t n;
    do {
        n = ::pread(state->fd, state->buffer, sizeof state->buffer, state->offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        fz_throw(ctx, FZ_ERROR_SYSTEM, "read error: %s", std::strerror(errno));
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    state->offset += n;
    stm->pos += n;
    if (n == 0)
        return EOF;
    return *stm->rp++;
}

void seek_file_source(fz_context*, fz_stream* stm, std::int64_t offset, int whence) {
    auto* state = static_cast<FileSourceStream*>(stm->state);
    std::int64_t target = offset;
    if (whence == SEEK_END)
        target = state->size + offset;
    else if (whence == SEEK_CUR)
        target = stm->pos - (stm->wp - stm->rp) + offset;
    target = std::clamp<std::int64_t>(target, 0, state->size);
    state->offset = target;
    stm->pos = target;
    stm->rp = stm->wp = state->buffer;
}

void drop_file_source(fz_context* ctx, void* state) {
    fz_free(ctx, state);
}

// Takes ownership of stm; opens it with the PDF handler whatever its content.
void open_stream(detail::DocState& state, fz_stream* stm) {
    fz_document* doc = nullptr;
    fz_var(doc);
    engine_call(
        [&](fz_context* ctx) {
            doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        },
        [&](fz_context* ctx) { fz_drop_stream(ctx, stm); });  // the document keeps its own

    state.doc = doc;  // from here on released by state

    bool needs_password = false;
    engine_call([&](fz_context* ctx) {
        needs_password = fz_needs_password(ctx, doc);
        state.pdf = pdf_specifics(ctx, doc);
    });
    if (needs_password)
        fail("document is encrypted and needs a password");
    if (!state.pdf)
        fail("not a PDF document");
    // Counts that claim pages the file does not hold are set right before
    // anyone sizes anything by them.
    detail::settle_page_tree(state);
    engine_call([&](fz_context* ctx) {
        (void)fz_count_pages(ctx, doc);  // broken files fail here
    });
}

// Takes ownership of buf.
void open_buffer(detail::DocState& state, fz_buffer* buf) {
    fz_stream* stm = nullptr;
    fz_var(stm);
    engine_call([&](fz_context* ctx) { stm = fz_open_buffer(ctx, buf); },
                [&](fz_context* ctx) { fz_drop_buffer(ctx, buf); });  // the stream holds its own
    open_stream(state, stm);
}

}  // namespace

Document::Document() = default;
Document::Document(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::open_file(const QString& path) {
    // The whole file is read into memory: the engine then holds no file open,
    // so the document can later be saved over the very file it came from.
    QFile file(path);
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("%1: is a directory").arg(path).toStdString());
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    const qint64 size = file.size();
    if (size < 0 || static_cast<unsigned long long>(size) > SIZE_MAX)
        fail("file too large");

    auto impl = std::make_shared<Impl>();
    detail::Held<fz_buffer, fz_drop_buffer> buf;
    engine_call([&](fz_context* ctx) {
        buf.slot() = fz_new_buffer(ctx, size > 0 ? static_cast<size_t>(size) : 1);
    });
    // Read straight into the engine's buffer: one copy of the file, counted
    // against the engine's memory cap.
    auto* data = reinterpret_cast<char*>(buf.get()->data);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(data + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != size)
        fail("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    buf.get()->len = static_cast<size_t>(got);
    open_buffer(*impl, buf.release());
    return Document(std::move(impl));
}

Document Document::open_source(const Source& source) {
    const int fd = source.file();
    if (fd < 0)
        return open_bytes(source.bytes());
    auto impl = std::make_shared<Impl>();
    impl->source = source;  // keeps the descriptor open for the document's life
    const std::int64_t size = source.size();
    fz_stream* stm = nullptr;
    engine_call([&](fz_context* ctx) {
        auto* state = static_cast<FileSourceStream*>(fz_malloc(ctx, sizeof(FileSourceStream)));
        state->fd = fd;
        state->size = size;
        state->offset = 0;
        stm = fz_new_stream(ctx, state, next_file_source, drop_file_source);  // drops state on failure
        stm->seek = seek_file_source;
    });
    open_stream(*impl, stm);
    return Document(std::move(impl));
}

Document Document::open_bytes(const QByteArray& bytes) {
    auto impl = std::make_shared<Impl>();
    fz_buffer* buf = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto len = static_cast<size_t>(bytes.size());
    QByteArray shared = bytes;  // shares the caller's data, copies nothing
    if (shared.data_ptr().d_ptr()) {
        // The engine reads the caller's bytes where they are (it never
        // writes into its source), and the document keeps them alive: one
        // copy of a large file in memory instead of two.
        impl->source = std::move(shared);
        engine_call([&](fz_context* ctx) { buf = fz_new_buffer_from_shared_data(ctx, data, len); });
    } else {
        // Bytes the array does not own (raw data) may go away: copied.
        engine_call([&](fz_context* ctx) { buf = fz_new_buffer_from_copied_data(ctx, data, len); });
    }
    open_buffer(*impl, buf);
    return Document(std::move(impl));
}

Document Document::create_new() {
    auto impl = std::make_shared<Impl>();
    pdf_document* pdf = nullptr;
    engine_call([&](fz_context* ctx) { pdf = pdf_create_document(ctx); });
    impl->doc = &pdf->super;
    impl->pdf = pdf;
    return Document(std::move(impl));
}

std::string Document::added_content_mark() const {
    return detail::need(impl_).added_mark;
}

void Document::drop_dangling_references() {
    detail::drop_dangling_references(detail::need(impl_));
}

bool Document::is_open() const {
    return impl_ != nullptr;
}

void Document::close() {
    impl_.reset();
}

int Document::page_count() const {
    detail::need(impl_);
    auto impl = impl_;
    int n = 0;
    engine_call([&](fz_context* ctx) { n = fz_count_pages(ctx, impl->doc); });
    return n;
}

Page Document::load_page(int index) const {
    detail::need(impl_);
    auto impl = impl_;
    const int n = page_count();
    if (index < 0 || index >= n)
        fail("page " + std::to_string(index) + " out of range (the document has " +
             std::to_string(n) + " pages)");
    auto page = std::make_unique<Page::Impl>();
    page->doc = impl;
    page->index = index;
    fz_page* p = nullptr;
    engine_call([&](fz_context* ctx) {
        p = fz_load_page(ctx, impl->doc, index);
        page->page = p;
        page->ppage = pdf_page_from_fz_page(ctx, p);
    });
    if (!page->ppage)
        fail("not a PDF page");
    return Page(std::move(page));
}

Size Document::page_size(int index) const {
    return load_page(index).size();
}

namespace {

// Size of a page that cannot be read: it keeps a place all the same.
constexpr Size kFallbackPageSize{612, 792};

// The leaves of the page tree in order, each measured as the engine bounds a
// page (crop box, /Rotate, /UserUnit, inherited values), walking the tree
// once instead of looking every page up from the root. False when the tree
// is not a plain tree of indirect nodes holding exactly sizes.size() pages;
// the caller then measures page by page.
bool measure_page_tree(const detail::DocState& state, std::vector<Size>& sizes) {
    pdf_document* doc = state.pdf;
    int xref_len = 0;
    engine_call([&](fz_context* ctx) { xref_len = pdf_xref_len(ctx, doc); });
    if (xref_len <= 0)
        return false;
    // Allocated here: the walk inside the engine call only indexes them.
    std::vector<unsigned char> seen(static_cast<std::size_t>(xref_len), 0);
    std::vector<pdf_obj*> stack(static_cast<std::size_t>(xref_len) + 1, nullptr);
    const int capacity = xref_len + 1;
    const int wanted = static_cast<int>(sizes.size());
    unsigned char* seen_at = seen.data();
    pdf_obj** stack_at = stack.data();
    Size* out = sizes.data();
    int found = 0;
    bool plain = true;
    engine_call([&](fz_context* ctx) {
        int top = 0;
        stack_at[top++] = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        while (top > 0) {
            pdf_obj* node = stack_at[--top];
            const int num = pdf_to_num(ctx, node);
            if (!pdf_is_dict(ctx, node) || num <= 0 || num >= xref_len || seen_at[num]) {
                plain = false;
                break;
            }
            seen_at[num] = 1;
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            const bool leaf = !pdf_is_array(ctx, kids) ||
                              pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Page));
            if (leaf) {
                if (found >= wanted) {
                    plain = false;
                    break;
                }
                fz_rect box{};
                fz_matrix ctm{};
                pdf_page_obj_transform(ctx, node, &box, &ctm);
                box = fz_transform_rect(box, ctm);
                out[found].width = static_cast<double>(box.x1) - box.x0;
                out[found].height = static_cast<double>(box.y1) - box.y0;
                ++found;
                continue;
            }
            const int n = pdf_array_len(ctx, kids);
            if (n > capacity - top) {
                plain = false;
                break;
            }
            for (int i = n - 1; i >= 0; --i)  // first kid on top: pages come out in order
                stack_at[top++] = pdf_array_get(ctx, kids, i);
        }
    });
    return plain && found == wanted;
}

}  // namespace

std::vector<Size> Document::page_sizes() const {
    const detail::DocState& state = detail::need(impl_);
    const int n = page_count();
    std::vector<Size> sizes(static_cast<std::size_t>(n));
    try {
        if (measure_page_tree(state, sizes))
            return sizes;
    } catch (const PdfError&) {
        // A damaged tree: measured page by page below, as the pages load.
    }
    for (int i = 0; i < n; ++i) {
        try {
            sizes[static_cast<std::size_t>(i)] = page_size(i);
        } catch (const PdfError&) {
            sizes[static_cast<std::size_t>(i)] = i > 0 ? sizes[static_cast<std::size_t>(i) - 1]
                                                       : kFallbackPageSize;
        }
    }
    return sizes;
}

Page::Page(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;
Page::~Page() = default;

int Page::index() const {
    return detail::need(impl_).index;
}

Size Page::size() const {
    fz_page* page = detail::need(impl_).page;
    fz_rect r{};
    engine_call([&](fz_context* ctx) { r = fz_bound_page(ctx, page); });
    return {static_cast<double>(r.x1) - r.x0, static_cast<double>(r.y1) - r.y0};
}

}  // namespace korvane::pdf
