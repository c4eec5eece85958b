// Copying pages between documents, and writing documents out.
#include "platform/pdf_internal.h"

#include <cstdlib>
#include <cstdint>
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

void Document::turn_page(int index, int degrees) {
    if (!impl_)
        fail("no document is open");
    if (index < 0 || index >= page_count())
        fail("page " + std::to_string(index) + " out of range");
    pdf_document* doc = impl_->pdf;
    engine_call([&](fz_context* ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        // Read as the engine shows it: any whole number, to the nearest quarter.
        int shown = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
        if (shown < 0)
            shown += 360;
        shown = 90 * ((shown + 45) / 90) % 360;
        int turned = (shown + degrees) % 360;
        if (turned < 0)
            turned += 360;
        turned = 90 * ((turned + 45) / 90) % 360;
        pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), turned);
    });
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

// Duplicate merging. Every object is hashed as it will be written
// (references by number) with its stream's raw data; objects of equal hash
// are then compared byte for byte before one stands for the others, so the
// hash need only be fast, not proof against collisions. Merging can make
// parents equal, hence a few rounds; an object whose references did not
// change keeps its hash from the round before, and a stream's data is
// hashed once.

// 64 bits of a hash over 8-byte words, from a seed; two seeds make 128.
struct Hasher {
    std::uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xC2B2AE3D27D4EB4Full;
    static std::uint64_t fold(std::uint64_t h, std::uint64_t v, std::uint64_t k) {
        h ^= v * k;
        h = (h << 31) | (h >> 33);
        return h * 0x94D049BB133111EBull + 0x632BE59BD9B4E019ull;
    }
    void add(const unsigned char* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            a = fold(a, v, 0xFF51AFD7ED558CCDull);
            b = fold(b, v, 0xC4CEB9FE1A85EC53ull);
        }
        std::uint64_t tail = n;  // the length too, so "ab" and "ab\0" differ
        for (size_t k = 0; i < n; ++i, ++k)
            tail ^= static_cast<std::uint64_t>(p[i]) << (8 * (k % 8));
        a = fold(a, tail, 0xFF51AFD7ED558CCDull);
        b = fold(b, tail, 0xC4CEB9FE1A85EC53ull);
    }
    static std::uint64_t finish(std::uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }
};

struct Digest {
    std::uint64_t hash[2];
    int num;
};

// What is kept of each object from one round to the next.
struct ObjectState {
    std::uint64_t hash[2];
    std::uint64_t data[2];  // the stream's raw data, hashed once
    unsigned char known;    // 0: to hash; 1: hash holds; 2: not merged (free, page tree, damaged)
    unsigned char data_known;
    unsigned char gone;     // merged away by an earlier round: nothing refers to it any more
};

int by_digest(const void* a, const void* b) {
    const auto* x = static_cast<const Digest*>(a);
    const auto* y = static_cast<const Digest*>(b);
    if (x->hash[0] != y->hash[0])
        return x->hash[0] < y->hash[0] ? -1 : 1;
    if (x->hash[1] != y->hash[1])
        return x->hash[1] < y->hash[1] ? -1 : 1;
    return x->num - y->num;
}

// True for objects that must keep their identity: the page tree (two equal
// pages are still two pages) and the structures the writer rebuilds.
bool keeps_identity(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           pdf_name_eq(ctx, type, PDF_NAME(Catalog)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) ||
           pdf_name_eq(ctx, type, PDF_NAME(XRef));
}

// Hashes object num into st (its stream's data only the first time).
// Objects that are free, keep their identity or cannot be loaded are marked
// never to merge.
void hash_object(fz_context* ctx, pdf_document* doc, int num, ObjectState& st) {
    pdf_obj* obj = nullptr;
    fz_buffer* raw = nullptr;
    char* text = nullptr;
    char small[256];
    fz_var(obj);
    fz_var(raw);
    fz_var(text);
    fz_try(ctx) {
        st.known = 2;
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (entry->type == 'n' || entry->type == 'o') {
            obj = pdf_load_object(ctx, doc, num);
            if (!keeps_identity(ctx, obj)) {
                Hasher h;
                size_t len = 0;
                text = pdf_sprint_obj(ctx, small, sizeof small, &len, obj, 1, 0);
                h.add(reinterpret_cast<const unsigned char*>(text), len);
                if (pdf_obj_num_is_stream(ctx, doc, num)) {
                    if (!st.data_known) {
                        raw = pdf_load_raw_stream_number(ctx, doc, num);
                        Hasher d;
                        d.add(raw->data, raw->len);
                        st.data[0] = d.a;
                        st.data[1] = d.b;
                        st.data_known = 1;
                    }
                    h.a = Hasher::fold(h.a, st.data[0], 0x9E3779B97F4A7C15ull);
                    h.b = Hasher::fold(h.b, st.data[1], 0x9E3779B97F4A7C15ull);
                }
                st.hash[0] = Hasher::finish(h.a);
                st.hash[1] = Hasher::finish(h.b);
                st.known = 1;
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
        st.known = 2;
    }
}

// Whether objects x and y would be written the same: their text and their
// streams' raw data, byte for byte.
bool same_object_bytes(fz_context* ctx, pdf_document* doc, int x, int y) {
    pdf_obj* ox = nullptr;
    pdf_obj* oy = nullptr;
    char* tx = nullptr;
    char* ty = nullptr;
    fz_buffer* rx = nullptr;
    fz_buffer* ry = nullptr;
    char small_x[256], small_y[256];
    bool same = false;
    fz_var(same);
    fz_var(ox);
    fz_var(oy);
    fz_var(tx);
    fz_var(ty);
    fz_var(rx);
    fz_var(ry);
    fz_try(ctx) {
        ox = pdf_load_object(ctx, doc, x);
        oy = pdf_load_object(ctx, doc, y);
        size_t lx = 0, ly = 0;
        tx = pdf_sprint_obj(ctx, small_x, sizeof small_x, &lx, ox, 1, 0);
        ty = pdf_sprint_obj(ctx, small_y, sizeof small_y, &ly, oy, 1, 0);
        same = lx == ly && std::memcmp(tx, ty, lx) == 0;
        const bool sx = pdf_obj_num_is_stream(ctx, doc, x), sy = pdf_obj_num_is_stream(ctx, doc, y);
        same = same && sx == sy;
        if (same && sx) {
            rx = pdf_load_raw_stream_number(ctx, doc, x);
            ry = pdf_load_raw_stream_number(ctx, doc, y);
            same = rx->len == ry->len && (rx->len == 0 || std::memcmp(rx->data, ry->data, rx->len) == 0);
        }
    }
    fz_always(ctx) {
        if (tx != small_x)
            fz_free(ctx, tx);
        if (ty != small_y)
            fz_free(ctx, ty);
        fz_drop_buffer(ctx, rx);
        fz_drop_buffer(ctx, ry);
        pdf_drop_obj(ctx, ox);
        pdf_drop_obj(ctx, oy);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_SYSTEM);
        fz_ignore_error(ctx);
        same = false;
    }
    return same;
}

// Points every reference inside obj (direct parts only) at its canonical
// object. True when it changed one.
bool redirect(fz_context* ctx, pdf_document* doc, pdf_obj* obj, const int* canonical, int len, int depth) {
    if (depth > 64)
        return false;
    bool changed = false;
    if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_dict_get_val(ctx, obj, i);
            if (pdf_is_indirect(ctx, v)) {
                const int to = pdf_to_num(ctx, v);
                if (to > 0 && to < len && canonical[to] != to) {
                    pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i),
                                      pdf_new_indirect(ctx, doc, canonical[to], 0));
                    changed = true;
                }
            } else {
                changed = redirect(ctx, doc, v, canonical, len, depth + 1) || changed;
            }
        }
    } else if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_array_get(ctx, obj, i);
            if (pdf_is_indirect(ctx, v)) {
                const int to = pdf_to_num(ctx, v);
                if (to > 0 && to < len && canonical[to] != to) {
                    pdf_array_put_drop(ctx, obj, i, pdf_new_indirect(ctx, doc, canonical[to], 0));
                    changed = true;
                }
            } else {
                changed = redirect(ctx, doc, v, canonical, len, depth + 1) || changed;
            }
        }
    }
    return changed;
}

bool redirect_object(fz_context* ctx, pdf_document* doc, int num, const int* canonical, int len) {
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (entry->type != 'n' && entry->type != 'o')
        return false;
    pdf_obj* obj = pdf_load_object(ctx, doc, num);
    bool changed = false;
    fz_try(ctx) {
        changed = redirect(ctx, doc, obj, canonical, len, 0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return changed;
}

// One round: objects equal to a lower-numbered one point to it instead.
// Returns how many objects were merged away.
int merge_with(fz_context* ctx, pdf_document* doc, Digest* digests, int* canonical, ObjectState* state, int len) {
    int count = 0;
    for (int num = 0; num < len; ++num) {
        canonical[num] = num;
        ObjectState& st = state[num];
        if (num == 0 || st.gone)
            continue;
        if (st.known == 0)
            hash_object(ctx, doc, num, st);
        if (st.known == 1) {
            digests[count].hash[0] = st.hash[0];
            digests[count].hash[1] = st.hash[1];
            digests[count++].num = num;
        }
    }
    std::qsort(digests, static_cast<size_t>(count), sizeof(Digest), by_digest);
    int merged = 0;
    for (int i = 0, j; i < count; i = j) {
        // A run of equal hashes: each member merges into the first one it
        // equals byte for byte.
        for (j = i + 1; j < count && digests[j].hash[0] == digests[i].hash[0] &&
                        digests[j].hash[1] == digests[i].hash[1];
             ++j) {
        }
        for (int k = i + 1; k < j; ++k) {
            for (int m = i; m < k; ++m) {
                const int keep = digests[m].num, other = digests[k].num;
                if (canonical[keep] != keep || !same_object_bytes(ctx, doc, keep, other))
                    continue;
                canonical[other] = keep;
                state[other].gone = 1;
                ++merged;
                break;
            }
        }
    }
    if (merged > 0) {
        for (int num = 1; num < len; ++num)
            if (!state[num].gone && redirect_object(ctx, doc, num, canonical, len))
                state[num].known = 0;  // its text changed: hashed again next round
        redirect(ctx, doc, pdf_trailer(ctx, doc), canonical, len, 0);
    }
    return merged;
}

void merge_duplicates(fz_context* ctx, pdf_document* doc) {
    const int len = pdf_xref_len(ctx, doc);
    ObjectState* state = nullptr;
    Digest* digests = nullptr;
    int* canonical = nullptr;
    fz_var(state);
    fz_var(digests);
    fz_var(canonical);
    fz_try(ctx) {
        state = static_cast<ObjectState*>(fz_calloc(ctx, static_cast<size_t>(len), sizeof(ObjectState)));
        digests = static_cast<Digest*>(fz_malloc(ctx, sizeof(Digest) * static_cast<size_t>(len)));
        canonical = static_cast<int*>(fz_malloc(ctx, sizeof(int) * static_cast<size_t>(len)));
        for (int round = 0; round < 4; ++round)
            if (merge_with(ctx, doc, digests, canonical, state, len) == 0)
                break;
    }
    fz_always(ctx) {
        fz_free(ctx, canonical);
        fz_free(ctx, digests);
        fz_free(ctx, state);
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

QByteArray Document::page_alone(int index) const {
    detail::DocState& state = detail::need(impl_);
    if (index < 0 || index >= page_count())
        fail("page " + std::to_string(index) + " out of range");
    detail::finish_fallback_fonts(state);
    // The attributes the written-file comparison reads, with inherited values.
    static pdf_obj* const own[] = {PDF_NAME(Contents), PDF_NAME(UserUnit), PDF_NAME(Group)};
    static pdf_obj* const inherited[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                         PDF_NAME(Rotate)};
    pdf_document* src = state.pdf;
    pdf_document* dst = nullptr;
    pdf_graft_map* map = nullptr;
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    bool annotated = false;
    Held<fz_buffer, fz_drop_buffer> result;
    engine_call(
        [&](fz_context* ctx) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, src, index);
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            if (pdf_array_len(ctx, annots) > 0) {
                annotated = true;
                return;
            }
            dst = pdf_create_document(ctx);
            map = pdf_new_graft_map(ctx, dst);
            dict = pdf_new_dict(ctx, dst, 8);
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Page));
            for (pdf_obj* key : own)
                if (pdf_obj* v = pdf_dict_get(ctx, page, key))
                    pdf_dict_put_drop(ctx, dict, key, pdf_graft_mapped_object(ctx, map, v));
            for (pdf_obj* key : inherited)
                if (pdf_obj* v = pdf_dict_get_inheritable(ctx, page, key))
                    pdf_dict_put_drop(ctx, dict, key, pdf_graft_mapped_object(ctx, map, v));
            if (pdf_is_array(ctx, annots))
                pdf_dict_put_array(ctx, dict, PDF_NAME(Annots), 0);  // none left, as the page says
            ref = pdf_add_object(ctx, dst, dict);
            pdf_insert_page(ctx, dst, -1, ref);
            result.slot() = fz_new_buffer(ctx, 64 * 1024);
            write_to(ctx, dst, result.get(), &pdf_default_write_options);
        },
        [&](fz_context* ctx) {
            pdf_drop_obj(ctx, ref);
            pdf_drop_obj(ctx, dict);
            pdf_drop_graft_map(ctx, map);
            pdf_drop_document(ctx, dst);
        });
    if (annotated)
        return {};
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
