// A page's text as lines of placed characters, for searching.
#include "platform/pdf_internal.h"

namespace korvane::pdf {

using detail::engine_call;
using detail::Held;

namespace {

Point point(const fz_point& p) { return {p.x, p.y}; }

// Text blocks may nest inside structure blocks (only when the engine is
// asked to collect the structure, which words() does not do); they are
// walked all the same, in order.
void read_blocks(const fz_stext_block* block, PageText& out, int depth) {
    for (; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_STRUCT) {
            if (depth < 64 && block->u.s.down)
                read_blocks(block->u.s.down->first_block, out, depth + 1);
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            std::size_t n = 0;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                ++n;
            if (n == 0)
                continue;
            TextLine& l = out.lines.emplace_back();
            l.chars.reserve(n);
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                TextChar& c = l.chars.emplace_back();
                const int code = ch->c;
                const bool valid = code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
                c.c = valid ? static_cast<char32_t>(code) : U'\uFFFD';
                c.quad[0] = point(ch->quad.ul);
                c.quad[1] = point(ch->quad.ur);
                c.quad[2] = point(ch->quad.lr);
                c.quad[3] = point(ch->quad.ll);
                c.origin = point(ch->origin);
                c.size = ch->size;
                if (!detail::is_space(static_cast<int>(c.c))) {
                    ++out.characters;
                    if (c.c == U'\uFFFD')
                        ++out.unmapped;
                }
            }
        }
    }
}

}  // namespace

PageText Page::text_lines() const {
    const detail::PageState& p = detail::need(impl_);
    Held<fz_stext_page, fz_drop_stext_page> text;
    fz_page* page = p.page;
    // The options words() uses: spaces inferred from gaps, ligatures
    // expanded, hyphens as printed.
    engine_call([&](fz_context* ctx) { text.slot() = fz_new_stext_page_from_page(ctx, page, nullptr); });
    PageText out;
    read_blocks(text.get()->first_block, out, 0);
    return out;
}

}  // namespace korvane::pdf
