/*
 * Copies the engine's characters into the search's own plain types, so a page's text outlives the
 * engine objects it came from.
 */
#include "search/pdf_page_source.h"

#include "platform/pdf_engine.h"

namespace korvane::search {

PageText from_engine_text(const pdf::PageText& text) {
    PageText out;
    out.usable = text.usable();
    out.lines.reserve(text.lines.size());
    for (const pdf::TextLine& line : text.lines) {
        Line& l = out.lines.emplace_back();
        l.glyphs.reserve(line.chars.size());
        for (const pdf::TextChar& c : line.chars) {
            Glyph& g = l.glyphs.emplace_back();
            g.c = c.c;
            for (std::size_t k = 0; k < 4; ++k)
                g.quad[k] = QPointF(c.quad[k].x, c.quad[k].y);
        }
    }
    return out;
}

// doc_ is declared before pages_, so the document is open by the time its pages are counted.
PdfPageSource::PdfPageSource(const pdf::Source& pdf_bytes)
    : doc_(std::make_unique<pdf::Document>(pdf::Document::open_source(pdf_bytes))),
      pages_(doc_->page_count()) {}

// Defined here because destroying doc_ needs the complete pdf::Document, which the header only
// declares.
PdfPageSource::~PdfPageSource() = default;

int PdfPageSource::page_count() const { return pages_; }

PageText PdfPageSource::page_text(int index) {
    return from_engine_text(doc_->load_page(index).text_lines());
}

}  // namespace korvane::search
