// Text drawn into page content. Characters a standard font's encoding holds
// are written in that font, as before; the others in an installed font that
// has them, embedded as a subset of the glyphs used. What no installed font
// can draw is written as '?' and reported to the caller.
#include "platform/font_finder.h"
#include "platform/pdf_internal.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;
using detail::num;
using detail::rgb;

namespace {

constexpr std::array<const char*, 14> kBase14 = {
    "Courier",     "Courier-Bold",     "Courier-Oblique",     "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique",   "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",       "Times-Italic",        "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

// Indirect font object for a standard font, one per document and name.
pdf_obj* standard_font(detail::DocState& doc, const std::string& base_font) {
    if (std::find(kBase14.begin(), kBase14.end(), base_font) == kBase14.end())
        fail("not a standard PDF font: " + base_font);
    auto it = doc.fonts.find(base_font);
    if (it != doc.fonts.end())
        return it->second;
    pdf_obj* ref = nullptr;
    fz_font* font = nullptr;
    fz_var(font);
    pdf_document* pdf = doc.pdf;
    const char* name = base_font.c_str();
    engine_call(
        [&](fz_context* ctx) {
            font = fz_new_base14_font(ctx, name);
            ref = pdf_add_simple_font(ctx, pdf, font, PDF_SIMPLE_ENCODING_LATIN);
        },
        [&](fz_context* ctx) { fz_drop_font(ctx, font); });
    try {
        doc.fonts.emplace(base_font, ref);
    } catch (...) {
        pdf_drop_obj(detail::engine(), ref);
        throw;
    }
    return ref;
}

// One byte of a PDF string literal.
std::string literal_byte(int b) {
    if (b == '(' || b == ')' || b == '\\')
        return std::string("\\") + static_cast<char>(b);
    if (b < 32 || b > 126) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", b);
        return esc;
    }
    return std::string(1, static_cast<char>(b));
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xffffu);
    return buf;
}

// The embedded font for an installed face, loaded on first use; nullptr when
// the face cannot serve (unreadable, or its licence forbids embedding).
detail::DocState::FallbackFont* fallback_font(detail::DocState& doc, const font_finder::Face& face) {
    const std::string key = face.file + '#' + std::to_string(face.index);
    auto it = doc.fallback_fonts.find(key);
    if (it != doc.fallback_fonts.end())
        return &it->second;
    fz_font* font = nullptr;
    pdf_obj* ref = nullptr;
    bool usable = false;
    fz_var(font);
    pdf_document* pdf = doc.pdf;
    const char* file = face.file.c_str();
    const int index = face.index;
    try {
        engine_call(
            [&](fz_context* ctx) {
                font = fz_new_font_from_file(ctx, nullptr, file, index, 0);
                const fz_font_flags_t* flags = fz_font_flags(font);
                usable = font->buffer && flags->embed && !flags->never_embed;
                // The font dictionary's object is made now, so that pages can
                // name it; its content is written before the document is.
                if (usable)
                    ref = pdf_add_new_dict(ctx, pdf, 6);
            },
            [&](fz_context* ctx) {
                if (!ref) {
                    fz_drop_font(ctx, font);
                    font = nullptr;
                }
            });
    } catch (const PdfError&) {
        usable = false;
    }
    if (!usable) {
        font_finder::reject(face);
        return nullptr;
    }
    try {
        detail::DocState::FallbackFont& f = doc.fallback_fonts[key];
        f.font = font;
        f.ref = ref;
        return &f;
    } catch (...) {
        fz_drop_font(detail::engine(), font);
        pdf_drop_obj(detail::engine(), ref);
        throw;
    }
}

struct Glyph {
    pdf_obj* font = nullptr;
    int gid = 0;
};

// A glyph for c from the installed font nearest to base_font; none when no
// installed font can draw it.
std::optional<Glyph> fallback_glyph(detail::DocState& doc, const std::string& base_font, char32_t c) {
    while (const std::optional<font_finder::Face> face = font_finder::find(base_font, c)) {
        detail::DocState::FallbackFont* f = fallback_font(doc, *face);
        if (!f)
            continue;  // rejected: the finder offers the next one
        int gid = 0;
        fz_font* font = f->font;
        engine_call([&](fz_context* ctx) { gid = fz_encode_character(ctx, font, static_cast<int>(c)); });
        if (gid <= 0 || gid > 0xffff)
            return std::nullopt;
        f->glyphs.emplace(gid, c);
        return Glyph{f->ref, gid};
    }
    return std::nullopt;
}

std::string utf16_hex(char32_t c) {
    if (c < 0x10000)
        return hex4(static_cast<unsigned>(c));
    const char32_t v = c - 0x10000;
    return hex4(0xd800 + (v >> 10)) + hex4(0xdc00 + (v & 0x3ff));
}

// Glyph ids back to the characters they draw, so text can be copied and
// searched.
std::string to_unicode_cmap(const std::map<int, char32_t>& glyphs) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = glyphs.begin();
    while (it != glyphs.end()) {
        const std::size_t n = std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(it, glyphs.end())));
        s += std::to_string(n) + " beginbfchar\n";
        for (std::size_t i = 0; i < n; ++i, ++it)
            s += "<" + hex4(static_cast<unsigned>(it->first)) + "> <" + utf16_hex(it->second) + ">\n";
        s += "endbfchar\n";
    }
    return s + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// A PostScript name: letters, digits and hyphens only.
std::string postscript_name(const char* name) {
    std::string out;
    for (const char* p = name; p && *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-')
            out += *p;
    return out.empty() ? std::string("Font") : out;
}

// Six capital letters naming a subset, from the glyphs it holds.
std::string subset_tag(const std::vector<int>& gids) {
    unsigned long long h = 1469598103934665603ull;
    for (int g : gids)
        h = (h ^ static_cast<unsigned>(g)) * 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += static_cast<char>('A' + h % 26);
    return tag;
}

// Writes one fallback font as a Type0 font over a CIDFontType2 whose glyph
// ids are the codes: the embedded file keeps only the glyphs used, at their
// original ids.
void write_fallback_font(pdf_document* pdf, detail::DocState::FallbackFont& f) {
    std::vector<int> gids{0};  // .notdef stays
    for (const auto& [gid, c] : f.glyphs)
        gids.push_back(gid);
    std::vector<int> widths(gids.size());
    fz_rect bbox{};
    float ascent = 0, descent = 0;
    char name[128] = {};
    fz_font* font = f.font;
    engine_call([&](fz_context* ctx) {
        for (std::size_t i = 0; i < gids.size(); ++i)
            widths[i] = static_cast<int>(fz_advance_glyph(ctx, font, gids[i], 0) * 1000 + 0.5f);
        bbox = fz_font_bbox(ctx, font);
        ascent = fz_font_ascender(ctx, font);
        descent = fz_font_descender(ctx, font);
        std::snprintf(name, sizeof name, "%s", fz_font_name(ctx, font));
    });
    const std::string base_name = subset_tag(gids) + "+" + postscript_name(name);
    const std::string cmap = to_unicode_cmap(f.glyphs);
    const char* base = base_name.c_str();
    const char* cmap_text = cmap.c_str();
    const size_t cmap_len = cmap.size();
    const int* gid_list = gids.data();
    const int* width_list = widths.data();
    const int count = static_cast<int>(gids.size());
    pdf_obj* type0 = f.ref;

    fz_buffer* whole = nullptr;
    fz_buffer* subset = nullptr;
    fz_buffer* cmap_buf = nullptr;
    pdf_obj* file = nullptr;
    pdf_obj* descriptor = nullptr;
    pdf_obj* cid = nullptr;
    pdf_obj* to_unicode = nullptr;
    fz_var(whole);
    fz_var(subset);
    fz_var(cmap_buf);
    fz_var(file);
    fz_var(descriptor);
    fz_var(cid);
    fz_var(to_unicode);
    engine_call(
        [&](fz_context* ctx) {
            const bool collection = font->buffer->len >= 4 && std::memcmp(font->buffer->data, "ttcf", 4) == 0;
            whole = collection ? fz_extract_ttf_from_ttc(ctx, font) : fz_keep_buffer(ctx, font->buffer);
            subset = fz_subset_ttf_for_gids(ctx, whole, const_cast<int*>(gid_list), count, 0, 1);
            file = pdf_add_stream(ctx, pdf, subset, nullptr, 0);
            pdf_dict_put_int(ctx, file, PDF_NAME(Length1), static_cast<int64_t>(subset->len));

            descriptor = pdf_add_new_dict(ctx, pdf, 10);
            pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
            pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), base);
            pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), 4);  // symbolic: glyphs by id
            pdf_dict_put_rect(ctx, descriptor, PDF_NAME(FontBBox),
                              fz_transform_rect(bbox, fz_scale(1000, 1000)));
            pdf_dict_put_int(ctx, descriptor, PDF_NAME(ItalicAngle), 0);
            pdf_dict_put_real(ctx, descriptor, PDF_NAME(Ascent), ascent * 1000);
            pdf_dict_put_real(ctx, descriptor, PDF_NAME(Descent), descent * 1000);
            pdf_dict_put_real(ctx, descriptor, PDF_NAME(CapHeight), ascent * 1000);
            pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);
            pdf_dict_put(ctx, descriptor, PDF_NAME(FontFile2), file);

            cid = pdf_add_new_dict(ctx, pdf, 8);
            pdf_dict_put(ctx, cid, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, cid, PDF_NAME(Subtype), PDF_NAME(CIDFontType2));
            pdf_dict_put_name(ctx, cid, PDF_NAME(BaseFont), base);
            pdf_obj* info = pdf_dict_put_dict(ctx, cid, PDF_NAME(CIDSystemInfo), 3);
            pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
            pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
            pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
            pdf_dict_put(ctx, cid, PDF_NAME(FontDescriptor), descriptor);
            pdf_dict_put(ctx, cid, PDF_NAME(CIDToGIDMap), PDF_NAME(Identity));
            pdf_obj* w = pdf_dict_put_array(ctx, cid, PDF_NAME(W), 2 * count);
            for (int i = 0; i < count; ++i) {
                pdf_array_push_int(ctx, w, gid_list[i]);
                pdf_obj* one = pdf_array_push_array(ctx, w, 1);
                pdf_array_push_int(ctx, one, width_list[i]);
            }

            cmap_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(cmap_text), cmap_len);
            to_unicode = pdf_add_stream(ctx, pdf, cmap_buf, nullptr, 0);

            // Filled in place: pages already name this object.
            pdf_dict_put(ctx, type0, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, type0, PDF_NAME(Subtype), PDF_NAME(Type0));
            pdf_dict_put_name(ctx, type0, PDF_NAME(BaseFont), base);
            pdf_dict_put(ctx, type0, PDF_NAME(Encoding), PDF_NAME(Identity_H));
            pdf_obj* descendants = pdf_dict_put_array(ctx, type0, PDF_NAME(DescendantFonts), 1);
            pdf_array_push(ctx, descendants, cid);
            pdf_dict_put(ctx, type0, PDF_NAME(ToUnicode), to_unicode);
        },
        [&](fz_context* ctx) {
            pdf_drop_obj(ctx, to_unicode);
            pdf_drop_obj(ctx, cid);
            pdf_drop_obj(ctx, descriptor);
            pdf_drop_obj(ctx, file);
            fz_drop_buffer(ctx, cmap_buf);
            fz_drop_buffer(ctx, subset);
            fz_drop_buffer(ctx, whole);
        });
}

}  // namespace

namespace detail {

void finish_fallback_fonts(DocState& doc) {
    for (auto& [key, f] : doc.fallback_fonts)
        if (!f.glyphs.empty())
            write_fallback_font(doc.pdf, f);
}

}  // namespace detail

std::u32string Page::insert_text(Point baseline_start, const std::string& utf8_text, double size,
                                 const std::string& base_font, Rgb color) {
    detail::PageState& p = detail::need(impl_);
    // Every number is checked before the page is touched.
    const std::string size_op = " " + num(size) + " Tf ";
    // 1 0 0 -1 Tm: glyphs upright in the y-down page units.
    std::string ops = "BT\n" + rgb(color) + " rg\n1 0 0 -1 " + num(baseline_start.x) + " " +
                      num(baseline_start.y) + " Tm\n";
    pdf_obj* standard = standard_font(*p.doc, base_font);

    // Runs of characters drawn with one font, in order: the text position
    // moves on by each glyph's width, so the runs join up.
    struct Run {
        pdf_obj* font;
        bool glyph_ids;    // codes are two-byte glyph ids (hex string)
        std::string codes; // string body
    };
    std::vector<Run> runs;
    std::u32string missing;
    const QString text = QString::fromUtf8(utf8_text.data(), static_cast<qsizetype>(utf8_text.size()));
    for (char32_t c : text.toUcs4()) {
        Run piece{standard, false, {}};
        const int b = fz_windows_1252_from_unicode(static_cast<int>(c));
        if (b >= 0 && b <= 255) {
            piece.codes = literal_byte(b);
        } else if (const std::optional<Glyph> g = fallback_glyph(*p.doc, base_font, c)) {
            piece = {g->font, true, hex4(static_cast<unsigned>(g->gid))};
        } else {
            if (missing.find(c) == std::u32string::npos)
                missing += c;
            piece.codes = literal_byte('?');
        }
        if (runs.empty() || runs.back().font != piece.font)
            runs.push_back({piece.font, piece.glyph_ids, {}});
        runs.back().codes += piece.codes;
    }
    if (runs.empty())
        runs.push_back({standard, false, {}});

    std::map<pdf_obj*, std::string> names;
    for (const Run& r : runs) {
        auto [it, fresh] = names.try_emplace(r.font);
        if (fresh)
            it->second = detail::add_page_resource(p, PDF_NAME(Font), "F", r.font);
        ops += "/" + it->second + size_op + (r.glyph_ids ? "<" + r.codes + ">" : "(" + r.codes + ")") + " Tj\n";
    }
    detail::append_page_content(p, ops + "ET\n");
    return missing;
}

}  // namespace korvane::pdf
