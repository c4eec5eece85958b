// Copying pages between documents, and writing documents out.
#include "platform/pdf_internal.h"

#include <cstdlib>
#include <cstring>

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
void deflate_unless_image(fz_context* ctx, pdf_document* doc, int num) {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_try(ctx) {
        if (pdf_is_stream(ctx, ref) &&
            !pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image)))
            detail::deflate_if_raw(ctx, doc, ref);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void deflate_streams_except_images(fz_context* ctx, pdf_document* doc) {
    const int count = pdf_xref_len(ctx, doc);
    for (int num = 1; num < count; ++num)
        deflate_unless_image(ctx, doc, num);
}

struct Digest {
    unsigned char sha[32];
    int num;
};

int by_digest(const void* a, const void* b) {
    const auto* x = static_cast<const Digest*>(a);
    const auto* y = static_cast<const Digest*>(b);
    const int c = std::memcmp(x->sha, y->sha, sizeof x->sha);
    return c != 0 ? c : x->num - y->num;
}

// True for objects that must keep their identity: the page tree (two equal
// pages are still two pages) and the structures the writer rebuilds.
bool keeps_identity(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           pdf_name_eq(ctx, type, PDF_NAME(Catalog)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) ||
           pdf_name_eq(ctx, type, PDF_NAME(XRef));
}

// Digest of an object as written (references by number) and of its stream's
// raw data. False for objects that are free or cannot be loaded.
bool digest_of(fz_context* ctx, pdf_document* doc, int num, unsigned char out[32]) {
    pdf_obj* obj = nullptr;
    fz_buffer* raw = nullptr;
    char* text = nullptr;
    char small[256];
    bool ok = false;
    fz_var(obj);
    fz_var(raw);
    fz_var(text);
    fz_var(ok);
    fz_try(ctx) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (entry->type == 'n' || entry->type == 'o') {
            obj = pdf_load_object(ctx, doc, num);
            if (!keeps_identity(ctx, obj)) {
                fz_sha256 state;
                fz_sha256_init(&state);
                size_t len = 0;
                text = pdf_sprint_obj(ctx, small, sizeof small, &len, obj, 1, 0);
                fz_sha256_update(&state, reinterpret_cast<const unsigned char*>(text), len);
                if (pdf_obj_num_is_stream(ctx, doc, num)) {
                    raw = pdf_load_raw_stream_number(ctx, doc, num);
                    fz_sha256_update(&state, reinterpret_cast<const unsigned char*>("stream"), 6);
                    fz_sha256_update(&state, raw->data, raw->len);
                }
                fz_sha256_final(&state, out);
                ok = true;
            }
        }
    }
    fz_always(ctx) {
        if (text != small)
            fz_free(ctx, text);
        fz_drop_buffer(ctx, raw);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_SYSTEM);
        fz_ignore_error(ctx);  // a damaged object is simply not merged
        ok = false;
    }
    return ok;
}

// Points every reference inside obj (direct parts only) at its canonical
// object.
void redirect(fz_context* ctx, pdf_document* doc, pdf_obj* obj, const int* canonical, int len,
              int depth) {
    if (depth > 64)
        return;
    if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_dict_get_val(ctx, obj, i);
            if (pdf_is_indirect(ctx, v)) {
                const int to = pdf_to_num(ctx, v);
                if (to > 0 && to < len && canonical[to] != to)
                    pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i),
                                      pdf_new_indirect(ctx, doc, canonical[to], 0));
            } else {
                redirect(ctx, doc, v, canonical, len, depth + 1);
            }
        }
    } else if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_array_get(ctx, obj, i);
            if (pdf_is_indirect(ctx, v)) {
                const int to = pdf_to_num(ctx, v);
                if (to > 0 && to < len && canonical[to] != to)
                    pdf_array_put_drop(ctx, obj, i, pdf_new_indirect(ctx, doc, canonical[to], 0));
            } else {
                redirect(ctx, doc, v, canonical, len, depth + 1);
            }
        }
    }
}

void redirect_object(fz_context* ctx, pdf_document* doc, int num, const int* canonical, int len) {
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (entry->type != 'n' && entry->type != 'o')
        return;
    pdf_obj* obj = pdf_load_object(ctx, doc, num);
    fz_try(ctx) {
        redirect(ctx, doc, obj, canonical, len, 0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// gone marks the objects merged away by earlier rounds: nothing refers to
// them any more, so they are neither hashed nor merged again.
int merge_with(fz_context* ctx, pdf_document* doc, Digest* digests, int* canonical, unsigned char* gone,
               int len) {
    int count = 0;
    for (int num = 0; num < len; ++num) {
        canonical[num] = num;
        if (num > 0 && !gone[num] && digest_of(ctx, doc, num, digests[count].sha))
            digests[count++].num = num;
    }
    std::qsort(digests, static_cast<size_t>(count), sizeof(Digest), by_digest);
    int merged = 0;
    for (int i = 1; i < count; ++i) {
        if (std::memcmp(digests[i].sha, digests[i - 1].sha, sizeof digests[i].sha) == 0) {
            canonical[digests[i].num] = canonical[digests[i - 1].num];
            gone[digests[i].num] = 1;
            ++merged;
        }
    }
    if (merged > 0) {
        for (int num = 1; num < len; ++num)
            if (canonical[num] == num && !gone[num])
                redirect_object(ctx, doc, num, canonical, len);
        redirect(ctx, doc, pdf_trailer(ctx, doc), canonical, len, 0);
    }
    return merged;
}

// One round: objects with equal digests point to the lowest-numbered one.
// Returns how many objects were merged away. Objects that merge can make
// their parents equal, hence a few rounds.
int merge_round(fz_context* ctx, pdf_document* doc, unsigned char* gone, int len) {
    Digest* digests = nullptr;
    int* canonical = nullptr;
    int merged = 0;
    fz_var(digests);
    fz_var(canonical);
    fz_var(merged);
    fz_try(ctx) {
        digests = static_cast<Digest*>(fz_malloc(ctx, sizeof(Digest) * static_cast<size_t>(len)));
        canonical = static_cast<int*>(fz_malloc(ctx, sizeof(int) * static_cast<size_t>(len)));
        merged = merge_with(ctx, doc, digests, canonical, gone, len);
    }
    fz_always(ctx) {
        fz_free(ctx, canonical);
        fz_free(ctx, digests);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return merged;
}

void merge_duplicates(fz_context* ctx, pdf_document* doc) {
    const int len = pdf_xref_len(ctx, doc);
    unsigned char* gone = static_cast<unsigned char*>(fz_calloc(ctx, static_cast<size_t>(len), 1));
    fz_try(ctx) {
        for (int round = 0; round < 4; ++round)
            if (merge_round(ctx, doc, gone, len) == 0)
                break;
    }
    fz_always(ctx) {
        fz_free(ctx, gone);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

}  // namespace

QByteArray Document::save_to_bytes(const SaveOptions& options) const {
    detail::finish_fallback_fonts(detail::need(impl_));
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
    detail::finish_fallback_fonts(detail::need(impl_));
    // Whatever happens, this handle is closed when we leave.
    const std::shared_ptr<Impl> impl = std::move(impl_);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = options.garbage;
    opts.do_compress = options.compress ? 1 : 0;
    opts.do_compress_fonts = options.compress ? 1 : 0;
    opts.do_compress_images = options.compress_images ? 1 : 0;
    Held<fz_buffer, fz_drop_buffer> result;
    pdf_document* doc = impl->pdf;
    const bool merge = options.merge_duplicates;
    engine_call([&](fz_context* ctx) {
        if (merge)
            merge_duplicates(ctx, doc);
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

}  // namespace korvane::pdf
