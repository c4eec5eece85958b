// Copying pages between documents, and writing documents out.
#include "platform/pdf_internal.h"

#include <QFileInfo>
#include <QSaveFile>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;
using detail::Held;

void Document::append_pages(const Document& source, std::span<const int> indices) {
    if (!impl_ || !source.impl_)
        fail("no document is open");
    const int source_pages = source.page_count();
    for (int i : indices)
        if (i < 0 || i >= source_pages)
            fail("page " + std::to_string(i) + " out of range (the source has " +
                 std::to_string(source_pages) + " pages)");
    if (indices.empty())
        return;

    const int before = page_count();
    pdf_document* dst = impl_->pdf;
    pdf_document* src = source.impl_->pdf;
    const int* idx = indices.data();
    const size_t count = indices.size();
    pdf_graft_map* map = nullptr;
    fz_var(map);
    try {
        // One map for the whole call: objects the pages share are copied once.
        engine_call(
            [&](fz_context* ctx) {
                map = pdf_new_graft_map(ctx, dst);
                for (size_t k = 0; k < count; ++k)
                    pdf_graft_mapped_page(ctx, map, -1, src, idx[k]);
            },
            [&](fz_context* ctx) { pdf_drop_graft_map(ctx, map); });
    } catch (const PdfError&) {
        // All or nothing: take back the pages already appended.
        const int after = page_count();
        if (after > before)
            engine_call([&](fz_context* ctx) { pdf_delete_page_range(ctx, dst, before, after); });
        throw;
    }
}

namespace {

// Whole document to memory with these options.
void write_to(fz_context* ctx, pdf_document* doc, fz_buffer* buf, const pdf_write_options* opts) {
    fz_output* out = fz_new_output_with_buffer(ctx, buf);
    fz_try(ctx) {
        pdf_write_document(ctx, doc, out, opts);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Deflates every stream that has no filter yet, pictures excepted. Used when
// content is to be compressed but pictures are not: the engine's own stream
// compression would deflate the pictures as well.
void deflate_streams_except_images(fz_context* ctx, pdf_document* doc) {
    const int count = pdf_xref_len(ctx, doc);
    for (int num = 1; num < count; ++num) {
        pdf_obj* ref = nullptr;
        fz_buffer* raw = nullptr;
        fz_buffer* packed = nullptr;
        unsigned char* data = nullptr;
        fz_var(ref);
        fz_var(raw);
        fz_var(packed);
        fz_var(data);
        fz_try(ctx) {
            ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
            if (pdf_is_stream(ctx, ref) && !pdf_dict_get(ctx, dict, PDF_NAME(Filter)) &&
                !pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Image))) {
                raw = pdf_load_raw_stream_number(ctx, doc, num);
                size_t len = 0;
                data = fz_new_deflated_data_from_buffer(ctx, &len, raw, FZ_DEFLATE_DEFAULT);
                packed = fz_new_buffer_from_data(ctx, data, len);
                data = nullptr;  // owned by packed now
                pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
                pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
                pdf_update_stream(ctx, doc, ref, packed, 1);
            }
        }
        fz_always(ctx) {
            fz_free(ctx, data);
            fz_drop_buffer(ctx, packed);
            fz_drop_buffer(ctx, raw);
            pdf_drop_obj(ctx, ref);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
    }
}

}  // namespace

QByteArray Document::save_to_bytes(const SaveOptions& options) const {
    detail::need(impl_);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = options.garbage;
    opts.do_compress = options.compress ? 1 : 0;
    opts.do_compress_fonts = options.compress ? 1 : 0;
    opts.do_compress_images = options.compress_images ? 1 : 0;

    // A garbage-collecting write renumbers the objects of the document it
    // writes, and the engine's own caches (fonts, images) keep the old
    // numbers: the next font or picture added would point at the wrong
    // object. So the open document is only serialised as it stands, and the
    // collecting write runs on a throw-away copy read back from those bytes.
    Held<fz_buffer, fz_drop_buffer> plain, result;
    fz_stream* stm = nullptr;
    pdf_document* copy = nullptr;
    fz_var(stm);
    fz_var(copy);
    pdf_document* doc = impl_->pdf;
    engine_call(
        [&](fz_context* ctx) {
            plain.slot() = fz_new_buffer(ctx, 64 * 1024);
            write_to(ctx, doc, plain.get(), &pdf_default_write_options);
            stm = fz_open_buffer(ctx, plain.get());
            copy = pdf_open_document_with_stream(ctx, stm);
            if (opts.do_compress && !opts.do_compress_images) {
                deflate_streams_except_images(ctx, copy);
                opts.do_compress = 0;
                opts.do_compress_fonts = 0;
            }
            result.slot() = fz_new_buffer(ctx, 64 * 1024);
            write_to(ctx, copy, result.get(), &opts);
        },
        [&](fz_context* ctx) {
            pdf_drop_document(ctx, copy);
            fz_drop_stream(ctx, stm);
        });
    const fz_buffer* b = result.get();
    return QByteArray(reinterpret_cast<const char*>(b->data), static_cast<qsizetype>(b->len));
}

QByteArray Document::save_and_close(const SaveOptions& options) {
    detail::need(impl_);
    // Whatever happens, this handle is closed when we leave.
    const std::shared_ptr<Impl> impl = std::move(impl_);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = options.garbage;
    opts.do_compress = options.compress ? 1 : 0;
    opts.do_compress_fonts = options.compress ? 1 : 0;
    opts.do_compress_images = options.compress_images ? 1 : 0;
    Held<fz_buffer, fz_drop_buffer> result;
    pdf_document* doc = impl->pdf;
    engine_call([&](fz_context* ctx) {
        if (opts.do_compress && !opts.do_compress_images) {
            deflate_streams_except_images(ctx, doc);
            opts.do_compress = 0;
            opts.do_compress_fonts = 0;
        }
        result.slot() = fz_new_buffer(ctx, 64 * 1024);
        write_to(ctx, doc, result.get(), &opts);
    });
    const fz_buffer* b = result.get();
    return QByteArray(reinterpret_cast<const char*>(b->data), static_cast<qsizetype>(b->len));
}

void Document::save_to_file(const QString& path, const SaveOptions& options) const {
    // Written to memory first: the destination is only touched once the whole
    // document exists, and may be the file the document was opened from.
    write_file_atomically(path, save_to_bytes(options));
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isDir())
        fail(path.toStdString() + ": is a directory");
    QSaveFile file(path);
    // Unbuffered: every write reaches the file system at once, so a short
    // write is seen here and not lost in a flush that commit() may overlook.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0) {
            const std::string reason = file.errorString().toStdString();
            file.cancelWriting();
            fail("cannot write " + path.toStdString() + ": " +
                 (reason.empty() ? std::string("short write") : reason));
        }
        data += n;
        left -= n;
    }
    if (!file.commit())
        fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

}  // namespace korvane::pdf
