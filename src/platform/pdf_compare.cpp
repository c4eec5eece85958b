// Comparing a written document with the original it was made from, page by
// page, so that a save proves it changed nothing but what lay under its
// boxes and what it drew.
//
// A page the save did not touch is first compared object by object: its
// content streams, resources, boxes and annotations must be the same values
// (object numbers aside; a page named from inside them, as a link's
// destination, by its place in the document). That costs little more than
// reading the objects. So is a page the save only drew on: its content is
// then the original's, wrapped in "q" and "Q" and followed by streams that
// begin with the save's mark, and its resources the original's with fonts
// and pictures of the save's own beside them. Where that finds a
// difference, or the page has boxes, the pages are compared as drawn: every
// character (by code point and the point redaction judges it by) and every
// picture (by its encoded bytes, else by its pixels) of the original outside
// the boxes must be on the written page in the same place, and nothing else
// may be there.
#include "platform/pdf_ink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace korvane::pdf {

using detail::engine_call;
using detail::InkChar;
using detail::InkImage;
using detail::PageInk;

namespace {

enum Verdict { kSame = 1, kDiffer = 0, kUndecided = -1 };

constexpr int kMaxDepth = 200;

// The state of one object-by-object comparison, all of it plain memory
// allocated before the engine is entered.
struct Objects {
    pdf_document* a;
    pdf_document* b;
    int len_a;
    int len_b;
    // Per object of a: the object of b it equals + 1, or minus that when it
    // differs; one table for exact comparisons, one where strings may differ.
    int* pair;
    int* pair_lenient;
    int* page_of_a;  // per object of a: its page index + 1 when it is a page
    int* page_of_b;
};

int page_of(const int* map, int len, int num) {
    return num > 0 && num < len ? map[num] - 1 : -1;
}

bool same_number(float x, float y) {
    return std::fabs(x - y) <= 1e-4f * std::max(1.0f, std::fabs(x));
}

bool is_stream_key(fz_context* ctx, pdf_obj* key) {
    return pdf_name_eq(ctx, key, PDF_NAME(Length)) || pdf_name_eq(ctx, key, PDF_NAME(Filter)) ||
           pdf_name_eq(ctx, key, PDF_NAME(DecodeParms)) || pdf_name_eq(ctx, key, PDF_NAME(DL));
}

// Keys that lead out of the page: its parents, and an annotation's page.
bool leads_away(fz_context* ctx, pdf_obj* key) {
    return pdf_name_eq(ctx, key, PDF_NAME(Parent)) || pdf_name_eq(ctx, key, PDF_NAME(P));
}

int same_object(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b, int depth, bool lenient);

bool same_buffer(fz_buffer* x, fz_buffer* y) {
    return x->len == y->len && (x->len == 0 || std::memcmp(x->data, y->data, x->len) == 0);
}

// Stream data: the bytes as stored when both are stored alike, else decoded.
int same_stream_data(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
    const bool alike = pdf_objcmp(ctx, pdf_dict_get(ctx, a, PDF_NAME(Filter)), pdf_dict_get(ctx, b, PDF_NAME(Filter))) == 0 &&
                       pdf_objcmp(ctx, pdf_dict_get(ctx, a, PDF_NAME(DecodeParms)),
                                  pdf_dict_get(ctx, b, PDF_NAME(DecodeParms))) == 0;
    fz_buffer* x = nullptr;
    fz_buffer* y = nullptr;
    int verdict = kDiffer;
    fz_var(x);
    fz_var(y);
    fz_try(ctx) {
        x = alike ? pdf_load_raw_stream(ctx, a) : pdf_load_stream(ctx, a);
        y = alike ? pdf_load_raw_stream(ctx, b) : pdf_load_stream(ctx, b);
        verdict = same_buffer(x, y) ? kSame : kDiffer;
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, x);
        fz_drop_buffer(ctx, y);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return verdict;
}

// stream_a, stream_b: the references of the two streams when the
// dictionaries are theirs, else null.
int same_dict(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b, int depth, bool lenient, pdf_obj* stream_a,
              pdf_obj* stream_b) {
    const bool stream = stream_a != nullptr;
    const int na = pdf_dict_len(ctx, a);
    for (int i = 0; i < na; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, a, i);
        if (leads_away(ctx, key) || (stream && is_stream_key(ctx, key)))
            continue;
        const int v = same_object(ctx, o, pdf_dict_get_val(ctx, a, i), pdf_dict_get(ctx, b, key), depth + 1, lenient);
        if (v != kSame)
            return v;
    }
    // Keys only b has (a null value counts as absent).
    const int nb = pdf_dict_len(ctx, b);
    for (int i = 0; i < nb; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, b, i);
        if (leads_away(ctx, key) || (stream && is_stream_key(ctx, key)))
            continue;
        if (!pdf_dict_get(ctx, a, key) && !pdf_is_null(ctx, pdf_dict_get_val(ctx, b, i)))
            return kDiffer;
    }
    return stream ? same_stream_data(ctx, stream_a, stream_b) : kSame;
}

int same_object(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b, int depth, bool lenient) {
    if (depth > kMaxDepth)
        return kUndecided;
    const int an = pdf_is_indirect(ctx, a) ? pdf_to_num(ctx, a) : 0;
    const int bn = pdf_is_indirect(ctx, b) ? pdf_to_num(ctx, b) : 0;
    // Streams are known, and read, by their references only.
    pdf_obj* const ref_a = a;
    pdf_obj* const ref_b = b;
    int* memo = nullptr;
    if (an > 0 || bn > 0) {
        // A page named from inside a page (a link's destination, a
        // field's page): the same place in both documents.
        const int pa = page_of(o->page_of_a, o->len_a, an), pb = page_of(o->page_of_b, o->len_b, bn);
        if (pa >= 0 || pb >= 0)
            return pa == pb ? kSame : kDiffer;
        if (an > 0 && an < o->len_a) {
            int& m = (lenient ? o->pair_lenient : o->pair)[an];
            if (m == bn + 1)
                return kSame;  // met before, or on the way down (a cycle)
            if (m == -(bn + 1))
                return kDiffer;
            if (m == 0) {
                m = bn + 1;
                memo = &m;
            }
        }
        a = pdf_resolve_indirect(ctx, a);
        b = pdf_resolve_indirect(ctx, b);
    }
    int v = kDiffer;
    if (pdf_is_null(ctx, a) || pdf_is_null(ctx, b))
        v = pdf_is_null(ctx, a) && pdf_is_null(ctx, b) ? kSame : kDiffer;
    else if (pdf_is_bool(ctx, a))
        v = pdf_is_bool(ctx, b) && pdf_to_bool(ctx, a) == pdf_to_bool(ctx, b) ? kSame : kDiffer;
    else if (pdf_is_number(ctx, a))
        v = pdf_is_number(ctx, b) && same_number(pdf_to_real(ctx, a), pdf_to_real(ctx, b)) ? kSame : kDiffer;
    else if (pdf_is_name(ctx, a))
        v = pdf_is_name(ctx, b) && pdf_name_eq(ctx, a, b) ? kSame : kDiffer;
    else if (pdf_is_string(ctx, a))
        // Censored words are taken out of notes and fields: their strings
        // may differ where the comparison is told so.
        v = pdf_is_string(ctx, b) &&
                    (lenient || (pdf_to_str_len(ctx, a) == pdf_to_str_len(ctx, b) &&
                                 std::memcmp(pdf_to_str_buf(ctx, a), pdf_to_str_buf(ctx, b), pdf_to_str_len(ctx, a)) == 0))
                ? kSame
                : kDiffer;
    else if (pdf_is_array(ctx, a)) {
        const int n = pdf_array_len(ctx, a);
        v = pdf_is_array(ctx, b) && pdf_array_len(ctx, b) == n ? kSame : kDiffer;
        for (int i = 0; i < n && v == kSame; ++i)
            v = same_object(ctx, o, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i), depth + 1, lenient);
    } else if (pdf_is_dict(ctx, a)) {
        const bool stream = pdf_is_stream(ctx, ref_a);
        v = pdf_is_dict(ctx, b) && stream == pdf_is_stream(ctx, ref_b)
                ? same_dict(ctx, o, a, b, depth, lenient, stream ? ref_a : nullptr, ref_b)
                : kDiffer;
    }
    if (memo && v != kSame)
        *memo = -(bn + 1);
    return v;
}

// Whether a stream's decoded data is text, or begins with it.
bool stream_says(fz_context* ctx, pdf_obj* ref, const std::string& text, bool whole) {
    if (!pdf_is_stream(ctx, ref))
        return false;
    fz_buffer* data = pdf_load_stream(ctx, ref);
    const bool says = (whole ? data->len == text.size() : data->len >= text.size()) &&
                      std::memcmp(data->data, text.data(), text.size()) == 0;
    fz_drop_buffer(ctx, data);
    return says;
}

// The contents of a page the save only drew on: the original's streams
// wrapped in "q" and "Q", then one or more streams of the save's own (each
// beginning with its mark); see the drawing operations.
int same_drawn_contents(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b, const std::string& mark) {
    pdf_obj* items = pdf_resolve_indirect(ctx, a);
    const bool many = pdf_is_array(ctx, items);
    const int na = many ? pdf_array_len(ctx, items) : (a ? 1 : 0);
    if (pdf_is_indirect(ctx, b) || !pdf_is_array(ctx, b))
        return kDiffer;
    const int nb = pdf_array_len(ctx, b);
    if (nb < na + 3 || !stream_says(ctx, pdf_array_get(ctx, b, 0), "q\n", true) ||
        !stream_says(ctx, pdf_array_get(ctx, b, na + 1), "\nQ\n", true))
        return kDiffer;
    for (int i = 0; i < na; ++i) {
        const int v = same_object(ctx, o, many ? pdf_array_get(ctx, items, i) : a, pdf_array_get(ctx, b, i + 1), 1,
                                  false);
        if (v != kSame)
            return v;
    }
    for (int i = na + 2; i < nb; ++i)
        if (!stream_says(ctx, pdf_array_get(ctx, b, i), mark, false))
            return kDiffer;
    return kSame;
}

// A name the drawing operations give a resource they add: the prefix, "K"
// and a number.
bool added_name(fz_context* ctx, pdf_obj* key, const char* prefix) {
    const char* name = pdf_to_name(ctx, key);
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0 || name[n] != 'K' || name[n + 1] == '\0')
        return false;
    for (const char* c = name + n + 1; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The resources of a page the save drew on: the original's, each the same,
// with fonts and pictures of the save's own added beside them.
int same_drawn_resources(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b) {
    a = pdf_resolve_indirect(ctx, a);
    b = pdf_resolve_indirect(ctx, b);
    if (!pdf_is_dict(ctx, b) || (a && !pdf_is_dict(ctx, a)))
        return kDiffer;
    auto prefix_of = [&](pdf_obj* key) -> const char* {
        if (pdf_name_eq(ctx, key, PDF_NAME(Font)))
            return "F";
        if (pdf_name_eq(ctx, key, PDF_NAME(XObject)))
            return "Im";
        return nullptr;
    };
    // Each of x's entries in y (x may be null: none); y's others must be the
    // save's own.
    auto same_with_additions = [&](pdf_obj* x, pdf_obj* y, const char* prefix) {
        const int nx = pdf_dict_len(ctx, x);
        for (int i = 0; i < nx; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, x, i);
            const int v = same_object(ctx, o, pdf_dict_get_val(ctx, x, i), pdf_dict_get(ctx, y, key), 2, false);
            if (v != kSame)
                return v;
        }
        const int ny = pdf_dict_len(ctx, y);
        for (int i = 0; i < ny; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, y, i);
            if (!pdf_dict_get(ctx, x, key) && !(prefix && added_name(ctx, key, prefix)))
                return static_cast<int>(kDiffer);
        }
        return static_cast<int>(kSame);
    };
    const int na = pdf_dict_len(ctx, a);
    for (int i = 0; i < na; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, a, i);
        pdf_obj* va = pdf_dict_get_val(ctx, a, i);
        pdf_obj* vb = pdf_dict_get(ctx, b, key);
        const char* prefix = prefix_of(key);
        pdf_obj* da = pdf_resolve_indirect(ctx, va);
        pdf_obj* db = pdf_resolve_indirect(ctx, vb);
        const int v = prefix && pdf_is_dict(ctx, da) && pdf_is_dict(ctx, db) ? same_with_additions(da, db, prefix)
                                                                               : same_object(ctx, o, va, vb, 1, false);
        if (v != kSame)
            return v;
    }
    const int nb = pdf_dict_len(ctx, b);
    for (int i = 0; i < nb; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, b, i);
        if (pdf_dict_get(ctx, a, key))
            continue;
        // A kind of resource the page had none of: only the save's own.
        const char* prefix = prefix_of(key);
        pdf_obj* db = pdf_resolve_indirect(ctx, pdf_dict_get_val(ctx, b, i));
        if (!prefix || !pdf_is_dict(ctx, db) || same_with_additions(nullptr, db, prefix) != kSame)
            return kDiffer;
    }
    return kSame;
}

// The page attributes a reader draws from, with inherited values.
// mark: the mark of what the save drew, empty when nothing was; a page whose
// contents are the original's wrapped and followed by streams so marked may
// also have fonts and pictures added to its resources.
int same_page(fz_context* ctx, Objects* o, pdf_obj* a, pdf_obj* b, const std::string& mark) {
    static pdf_obj* const own[] = {PDF_NAME(UserUnit), PDF_NAME(Group)};
    static pdf_obj* const inherited[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
    pdf_obj* contents_a = pdf_dict_get(ctx, a, PDF_NAME(Contents));
    pdf_obj* contents_b = pdf_dict_get(ctx, b, PDF_NAME(Contents));
    int v = same_object(ctx, o, contents_a, contents_b, 0, false);
    const bool drawn = v != kSame && !mark.empty() && same_drawn_contents(ctx, o, contents_a, contents_b, mark) == kSame;
    if (v != kSame && !drawn)
        return v;
    pdf_obj* resources_a = pdf_dict_get_inheritable(ctx, a, PDF_NAME(Resources));
    pdf_obj* resources_b = pdf_dict_get_inheritable(ctx, b, PDF_NAME(Resources));
    v = drawn ? same_drawn_resources(ctx, o, resources_a, resources_b) : same_object(ctx, o, resources_a, resources_b, 0, false);
    if (v != kSame)
        return v;
    for (pdf_obj* key : own) {
        v = same_object(ctx, o, pdf_dict_get(ctx, a, key), pdf_dict_get(ctx, b, key), 0, false);
        if (v != kSame)
            return v;
    }
    for (pdf_obj* key : inherited) {
        v = same_object(ctx, o, pdf_dict_get_inheritable(ctx, a, key), pdf_dict_get_inheritable(ctx, b, key), 0, false);
        if (v != kSame)
            return v;
    }
    return same_object(ctx, o, pdf_dict_get(ctx, a, PDF_NAME(Annots)), pdf_dict_get(ctx, b, PDF_NAME(Annots)), 0,
                       true);
}

// Characters of a that b lacks (in a's order), and of b that a lacks.
struct TextChange {
    std::string lost;
    std::string added;
};

bool same_place(const InkChar& x, const InkChar& y) {
    const float tol = 0.25f + 0.02f * x.size;
    return x.c == y.c && std::fabs(x.middle.x - y.middle.x) <= tol && std::fabs(x.middle.y - y.middle.y) <= tol;
}

TextChange compare_chars(const std::vector<const InkChar*>& a, const std::vector<const InkChar*>& b) {
    // Text the save did not touch is written back in the order it was
    // drawn: walked side by side, most characters pair up at once, and
    // where one side skips (a word taken by a box) the other waits.
    std::vector<unsigned char> found(a.size(), 0), used(b.size(), 0);
    for (std::size_t i = 0, k = 0; i < a.size() && k < b.size();) {
        if (same_place(*a[i], *b[k])) {
            found[i++] = 1;
            used[k++] = 1;
        } else if (k + 1 < b.size() && same_place(*a[i], *b[k + 1])) {
            ++k;  // b has one more here: left for the search below
        } else {
            ++i;  // a's character is elsewhere in b, or gone
        }
    }
    // The rest by code point, then top to bottom: each of a finds the
    // nearest free one of b with the same code point within a tolerance.
    auto order = [](const InkChar* x, const InkChar* y) {
        return x->c != y->c ? x->c < y->c : x->middle.y < y->middle.y;
    };
    std::vector<std::size_t> rest_b;
    for (std::size_t k = 0; k < b.size(); ++k)
        if (!used[k])
            rest_b.push_back(k);
    std::sort(rest_b.begin(), rest_b.end(), [&](std::size_t x, std::size_t y) { return order(b[x], b[y]); });
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (found[i])
            continue;
        const InkChar& c = *a[i];
        const float tol = 0.25f + 0.02f * c.size;
        InkChar low = c;
        low.middle.y -= tol;
        auto it = std::lower_bound(rest_b.begin(), rest_b.end(), &low,
                                   [&](std::size_t x, const InkChar* y) { return order(b[x], y); });
        std::size_t best = b.size();
        float best_d = tol;
        for (; it != rest_b.end() && b[*it]->c == c.c && b[*it]->middle.y <= c.middle.y + tol; ++it) {
            if (used[*it])
                continue;
            const float d = std::hypot(b[*it]->middle.x - c.middle.x, b[*it]->middle.y - c.middle.y);
            if (d <= best_d) {
                best = *it;
                best_d = d;
            }
        }
        if (best < b.size()) {
            used[best] = 1;
            found[i] = 1;
        }
    }
    TextChange change;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!found[i])
            detail::put_utf8(change.lost, a[i]->c);
    for (std::size_t k = 0; k < b.size(); ++k)
        if (!used[k])
            detail::put_utf8(change.added, b[k]->c);
    return change;
}

std::string excerpt(const std::string& utf8) {
    // At most about forty characters, cut on a character boundary.
    if (utf8.size() <= 60)
        return utf8;
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.substr(0, cut) + "…";
}

bool same_matrix(const fz_matrix& m, const fz_matrix& n) {
    const float scale = std::max({1.0f, std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
    const float t = 0.01f * scale;
    return std::fabs(m.a - n.a) <= t && std::fabs(m.b - n.b) <= t && std::fabs(m.c - n.c) <= t &&
           std::fabs(m.d - n.d) <= t && std::fabs(m.e - n.e) <= 0.05f && std::fabs(m.f - n.f) <= 0.05f;
}

bool lossy(fz_context* ctx, fz_image* image) {
    fz_compressed_buffer* cb = fz_compressed_image_buffer(ctx, image);
    return cb && (cb->params.type == FZ_IMAGE_JPEG || cb->params.type == FZ_IMAGE_JPX);
}

// Whether any of the n bytes of a and b differ by more than tolerance. In
// blocks of a fixed size, which the compiler turns into vector code: a
// page of a scan is 25 million bytes.
bool bytes_differ(const unsigned char* a, const unsigned char* b, std::size_t n, int tolerance) {
    if (tolerance <= 0)
        return std::memcmp(a, b, n) != 0;
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        unsigned char worst = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            const unsigned char x = a[i + k], y = b[i + k];
            const unsigned char d = static_cast<unsigned char>(x > y ? x - y : y - x);
            worst = d > worst ? d : worst;
        }
        if (worst > tolerance)
            return true;
    }
    for (; i < n; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return true;
    return false;
}

// Whether the two pictures, drawn at ctm, show the same outside the areas.
// Inside the engine: errors propagate.
// Whether two pictures are stored alike, byte for byte.
bool same_encoding(fz_context* ctx, fz_image* a, fz_image* b) {
    fz_compressed_buffer* ca = fz_compressed_image_buffer(ctx, a);
    fz_compressed_buffer* cb = fz_compressed_image_buffer(ctx, b);
    return ca && cb && ca->params.type == cb->params.type && ca->buffer && cb->buffer &&
           same_buffer(ca->buffer, cb->buffer) && a->w == b->w && a->h == b->h;
}

// decoded_a: a's pixels when already decoded (not taken), else null.
bool same_picture(fz_context* ctx, fz_image* a, fz_image* b, fz_matrix ctm, const fz_quad* areas, int area_count,
                  fz_pixmap* decoded_a) {
    if (same_encoding(ctx, a, b))
        return true;
    if (a->w != b->w || a->h != b->h)
        return false;
    // Pixel by pixel: those that differ must lie under an area. A picture
    // written back lossily differs a little everywhere, and more within a
    // coding block (up to 16 pixels with chroma subsampling) of the blanked
    // area's edge.
    const bool written_lossily = lossy(ctx, b);
    const int tolerance = written_lossily ? 48 : 0;
    const float reach = written_lossily ? 16.0f : 0.0f;
    fz_pixmap* pa = nullptr;
    fz_pixmap* pb = nullptr;
    fz_pixmap* ra = nullptr;
    fz_pixmap* rb = nullptr;
    bool same = true;
    fz_var(pa);
    fz_var(pb);
    fz_var(ra);
    fz_var(rb);
    fz_try(ctx) {
        pa = decoded_a ? fz_keep_pixmap(ctx, decoded_a) : fz_get_pixmap_from_image(ctx, a, nullptr, nullptr, nullptr, nullptr);
        pb = fz_get_pixmap_from_image(ctx, b, nullptr, nullptr, nullptr, nullptr);
        // In their own colours when both have the same; else both as RGB.
        if (pa->colorspace && pb->colorspace &&
            !(pa->colorspace == pb->colorspace && pa->n == pb->n && pa->alpha == pb->alpha)) {
            ra = fz_convert_pixmap(ctx, pa, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
            rb = fz_convert_pixmap(ctx, pb, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
        } else {
            ra = fz_keep_pixmap(ctx, pa);
            rb = fz_keep_pixmap(ctx, pb);
        }
        if (ra->w != rb->w || ra->h != rb->h || ra->n != rb->n) {
            same = false;
        } else {
            const int w = ra->w, h = ra->h, n = ra->n;
            const fz_matrix to_page = fz_pre_scale(ctm, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
            for (int y = 0; y < h && same; ++y) {
                const unsigned char* sa = ra->samples + static_cast<std::size_t>(y) * ra->stride;
                const unsigned char* sb = rb->samples + static_cast<std::size_t>(y) * rb->stride;
                // Most rows are alike within the tolerance: only the others
                // are looked at pixel by pixel.
                if (!bytes_differ(sa, sb, static_cast<std::size_t>(w) * static_cast<std::size_t>(n), tolerance))
                    continue;
                for (int x = 0; x < w && same; ++x) {
                    bool differs = false;
                    for (int k = 0; k < n; ++k)
                        differs = differs || std::abs(sa[x * n + k] - sb[x * n + k]) > tolerance;
                    if (!differs)
                        continue;
                    const fz_rect px = fz_transform_rect(
                        fz_make_rect(static_cast<float>(x) - reach, static_cast<float>(y) - reach,
                                     static_cast<float>(x + 1) + reach, static_cast<float>(y + 1) + reach),
                        to_page);
                    bool under = false;
                    for (int k = 0; k < area_count && !under; ++k)
                        under = detail::overlaps(fz_expand_rect(px, 0.5f), areas[k]);
                    same = under;
                }
            }
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, ra);
        fz_drop_pixmap(ctx, rb);
        fz_drop_pixmap(ctx, pa);
        fz_drop_pixmap(ctx, pb);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return same;
}

// One picture of the original decoded on a thread of its own while the
// comparison reads the written page and decodes its picture: a scanned
// page's picture takes as long to decode as the rest of its comparison.
// A failure is left for the comparison to meet again.
class DecodedAhead {
public:
    explicit DecodedAhead(fz_image* image) : image_(image) {
        if (image_)
            thread_ = std::thread([this, root = detail::engine_root()] {
                try {
                    // The picture belongs to this thread's engine.
                    detail::work_in_clone_of(root);
                    engine_call([&](fz_context* ctx) {
                        pixels_ = fz_get_pixmap_from_image(ctx, image_, nullptr, nullptr, nullptr, nullptr);
                    });
                } catch (const std::exception&) {
                    pixels_ = nullptr;
                }
            });
    }
    ~DecodedAhead() {
        wait();
        try {
            engine_call([&](fz_context* ctx) { fz_drop_pixmap(ctx, pixels_); });
        } catch (const std::exception&) {
            // dropping does not fail
        }
    }
    DecodedAhead(const DecodedAhead&) = delete;
    DecodedAhead& operator=(const DecodedAhead&) = delete;

    // The pixels of image when it is the one decoded (still held here).
    fz_pixmap* pixels_of(fz_image* image) {
        if (!image_ || image != image_)
            return nullptr;
        wait();
        return pixels_;
    }

private:
    void wait() {
        if (thread_.joinable())
            thread_.join();
    }
    fz_image* image_;
    fz_pixmap* pixels_ = nullptr;
    std::thread thread_;
};

bool wholly_under(const fz_rect& r, const std::vector<fz_quad>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const fz_quad& q) { return detail::inside(r, q); });
}

}  // namespace

namespace {

std::vector<int> page_map(pdf_document* doc, int pages, int len) {
    std::vector<int> map(static_cast<std::size_t>(std::max(len, 1)), 0);
    int* at = map.data();
    engine_call([&](fz_context* ctx) {
        for (int i = 0; i < pages; ++i) {
            const int num = pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i));
            if (num > 0 && num < len)
                at[num] = i + 1;
        }
    });
    return map;
}

int xref_len(pdf_document* doc) {
    int n = 0;
    engine_call([&](fz_context* ctx) { n = pdf_xref_len(ctx, doc); });
    return n;
}

}  // namespace

struct WrittenCheck::Impl {
    Document original;
    Document written;
    std::string mark;
    // Made at the first comparison of objects, kept for every page: shared
    // fonts and pictures are compared once.
    std::vector<int> pair, pair_lenient, page_of_a, page_of_b;
    int as_drawn = 0;

    Objects objects() {
        pdf_document* a = original.impl_->pdf;
        pdf_document* b = written.impl_->pdf;
        if (pair.empty()) {
            const int la = std::max(xref_len(a), 1), lb = std::max(xref_len(b), 1);
            page_of_a = page_map(a, original.page_count(), la);
            page_of_b = page_map(b, written.page_count(), lb);
            pair.assign(static_cast<std::size_t>(la), 0);
            pair_lenient.assign(static_cast<std::size_t>(la), 0);
        }
        return Objects{a, b, static_cast<int>(pair.size()), static_cast<int>(page_of_b.size()), pair.data(),
                       pair_lenient.data(), page_of_a.data(), page_of_b.data()};
    }
};

WrittenCheck::WrittenCheck(const Document& original, const Document& written, std::string added_mark)
    : impl_(std::make_unique<Impl>()) {
    detail::need(original.impl_);
    detail::need(written.impl_);
    impl_->original = Document(original.impl_);
    impl_->written = Document(written.impl_);
    impl_->mark = std::move(added_mark);
}

WrittenCheck::~WrittenCheck() = default;

int WrittenCheck::pages_compared_as_drawn() const {
    return impl_->as_drawn;
}

bool WrittenCheck::written_page_is(int index, const Document& alone) {
    Impl& s = *impl_;
    pdf_document* a = detail::need(alone.impl_).pdf;
    pdf_document* b = s.written.impl_->pdf;
    if (alone.page_count() != 1)
        return false;
    const Objects written = s.objects();
    const int len = std::max(xref_len(a), 1);
    std::vector<int> pair(static_cast<std::size_t>(len), 0), pair_lenient(static_cast<std::size_t>(len), 0);
    std::vector<int> page_of_alone = page_map(a, 1, len);
    Objects o{a, b, len, written.len_b, pair.data(), pair_lenient.data(), page_of_alone.data(), written.page_of_b};
    int v = kUndecided;
    try {
        engine_call([&](fz_context* ctx) {
            v = same_page(ctx, &o, pdf_lookup_page_obj(ctx, a, 0), pdf_lookup_page_obj(ctx, b, index), std::string());
        });
    } catch (const PdfError&) {
        v = kUndecided;
    }
    return v == kSame;
}

PageComparison WrittenCheck::compare_page(int index, std::span<const std::vector<Point>> boxes,
                                          const PageSnapshot* before, int written_index) {
    Impl& s = *impl_;
    if (written_index < 0)
        written_index = index;
    const std::vector<fz_quad> areas = detail::to_fz_all(boxes);
    pdf_document* doc_a = s.original.impl_->pdf;
    pdf_document* doc_b = s.written.impl_->pdf;
    pdf_obj* obj_a = nullptr;
    pdf_obj* obj_b = nullptr;
    engine_call([&](fz_context* ctx) {
        obj_a = pdf_lookup_page_obj(ctx, doc_a, index);
        obj_b = pdf_lookup_page_obj(ctx, doc_b, written_index);
    });
    PageComparison out;

    if (areas.empty() && !before) {
        // Untouched, or only drawn on: object by object first, without
        // loading the pages.
        Objects o = s.objects();
        int v = kUndecided;
        try {
            engine_call([&](fz_context* ctx) { v = same_page(ctx, &o, obj_a, obj_b, s.mark); });
        } catch (const PdfError&) {
            v = kUndecided;  // judged as drawn below
        }
        if (v == kSame)
            return out;
    }

    // As drawn.
    ++s.as_drawn;
    std::optional<PageInk> read_a;
    if (!before)
        read_a = detail::read_page_ink(*s.original.load_page(index).impl_, {}, std::nullopt);
    const PageInk& ink_a = before ? before->impl_->ink : *read_a;
    const Page pb = s.written.load_page(written_index);
    const PageInk ink_b = detail::read_page_ink(*pb.impl_, areas, s.mark);
    // Each of the original's pictures and the written one at the same place
    // (in the order they are drawn), if any.
    std::vector<std::optional<std::size_t>> counterpart;
    fz_image* largest = nullptr;  // of those compared pixel by pixel below
    for (std::size_t i = 0, next = 0; i < ink_a.images.size(); ++i) {
        std::size_t k = next;
        while (k < ink_b.images.size() && !same_matrix(ink_b.images[k].ctm, ink_a.images[i].ctm))
            ++k;
        counterpart.push_back(k < ink_b.images.size() ? std::optional(k) : std::nullopt);
        if (k == ink_b.images.size())
            continue;
        next = k + 1;
        fz_image* a = ink_a.images[i].image;
        fz_image* b = ink_b.images[k].image;
        bool pixels = false;
        engine_call([&](fz_context* ctx) { pixels = !same_encoding(ctx, a, b) && a->w == b->w && a->h == b->h; });
        if (pixels && (!largest || static_cast<double>(a->w) * a->h > static_cast<double>(largest->w) * largest->h))
            largest = a;
    }
    DecodedAhead ahead(largest);
    out.leftovers = detail::leftovers(*pb.impl_, ink_b, areas);
    out.pictures_under_boxes = std::any_of(ink_b.images.begin(), ink_b.images.end(), [&](const InkImage& im) {
        const fz_rect bounds = fz_transform_rect(fz_unit_rect, im.ctm);
        return std::any_of(areas.begin(), areas.end(), [&](const fz_quad& q) { return detail::overlaps(bounds, q); });
    });
    const std::string where = "page " + std::to_string(index + 1) + ": ";

    std::vector<const InkChar*> kept, shown;
    for (const InkChar& c : ink_a.chars)
        if (std::none_of(areas.begin(), areas.end(), [&](const fz_quad& q) { return detail::takes(q, c); }))
            kept.push_back(&c);
    for (const InkChar& c : ink_b.chars)
        shown.push_back(&c);
    const TextChange change = compare_chars(kept, shown);
    if (!change.lost.empty()) {
        out.difference = where + "text beside the censor boxes was lost: \"" + excerpt(change.lost) + "\"";
        return out;
    }
    if (!change.added.empty()) {
        out.difference = where + "text the original does not show there: \"" + excerpt(change.added) + "\"";
        return out;
    }

    // Pictures in the order they are drawn: each of the original's is on
    // the written page at the same place, unchanged beside the boxes; one
    // wholly under a box may be gone.
    int missing = 0, changed = 0;
    for (std::size_t i = 0; i < ink_a.images.size(); ++i) {
        const InkImage& ia = ink_a.images[i];
        if (!counterpart[i]) {
            missing += wholly_under(fz_transform_rect(fz_unit_rect, ia.ctm), areas) ? 0 : 1;
            continue;
        }
        bool same = false;
        fz_image* a = ia.image;
        fz_image* b = ink_b.images[*counterpart[i]].image;
        fz_pixmap* decoded_a = ahead.pixels_of(a);
        const fz_matrix ctm = ia.ctm;
        const fz_quad* list = areas.data();
        const int n = static_cast<int>(areas.size());
        engine_call([&](fz_context* ctx) { same = same_picture(ctx, a, b, ctm, list, n, decoded_a); });
        changed += same ? 0 : 1;
    }
    if (missing > 0 || changed > 0) {
        out.difference = where + std::to_string(missing + changed) + " picture(s) beside the censor boxes " +
                         (missing > 0 ? "missing" : "changed");
        return out;
    }
    if (ink_b.images.size() > ink_a.images.size()) {
        out.difference = where + "picture(s) the original does not show";
        return out;
    }

    // Annotations: the original's, but those over a box, each the same.
    // Where the original has none, only the written page's are counted (the
    // tables of a comparison of objects take a walk of the whole document).
    int annotations_a = 0, annotations_b = 0;
    engine_call([&](fz_context* ctx) {
        annotations_a = pdf_array_len(ctx, pdf_dict_get(ctx, obj_a, PDF_NAME(Annots)));
        annotations_b = pdf_array_len(ctx, pdf_dict_get(ctx, obj_b, PDF_NAME(Annots)));
    });
    if (annotations_a == 0) {
        if (annotations_b > 0)
            out.difference = where + std::to_string(annotations_b) + " annotation(s) the original does not have";
        return out;
    }
    Objects o = s.objects();

    const fz_quad* list = areas.data();
    const int n = static_cast<int>(areas.size());
    int lost = 0, extra = 0;
    engine_call([&](fz_context* ctx) {
        pdf_obj* annots_a = pdf_dict_get(ctx, obj_a, PDF_NAME(Annots));
        pdf_obj* annots_b = pdf_dict_get(ctx, obj_b, PDF_NAME(Annots));
        fz_matrix ctm{};
        pdf_page_obj_transform(ctx, obj_a, nullptr, &ctm);
        const int count_a = pdf_array_len(ctx, annots_a), count_b = pdf_array_len(ctx, annots_b);
        int j = 0;
        for (int i = 0; i < count_a; ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots_a, i);
            pdf_obj* owner = pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Popup) ? pdf_dict_get(ctx, a, PDF_NAME(Parent)) : a;
            const fz_rect r = fz_expand_rect(fz_transform_rect(pdf_dict_get_rect(ctx, owner, PDF_NAME(Rect)), ctm), 1);
            bool over = false;
            for (int k = 0; k < n && !over; ++k)
                over = detail::overlaps(r, list[k]);
            if (j < count_b && same_object(ctx, &o, a, pdf_array_get(ctx, annots_b, j), 0, true) == kSame) {
                ++j;
                continue;
            }
            lost += over ? 0 : 1;  // one over a box goes with it
        }
        extra = count_b - j;
    });
    if (lost > 0)
        out.difference = where + std::to_string(lost) + " annotation(s) beside the censor boxes lost or changed";
    else if (extra > 0)
        out.difference = where + std::to_string(extra) + " annotation(s) the original does not have";
    return out;
}

}  // namespace korvane::pdf
