#pragma once
// The pages of a PDF as the search reads them, from the engine's text.
//
// Threading and ownership: the source opens its own engine document from
// the bytes it is given (sharing them, not copying), so it must be made,
// used and dropped on one thread, the search's worker. The GUI thread's
// document is never touched. Each page's text is read when asked and not
// kept.

#include "platform/pdf_source.h"
#include "search/page_text.h"

#include <QByteArray>

#include <memory>

namespace korvane::pdf {
struct PageText;
class Document;
}  // namespace korvane::pdf

namespace korvane::search {

// The engine's page text in the search's terms.
PageText from_engine_text(const pdf::PageText& text);

class PdfPageSource : public PageSource {
public:
    // Throws pdf::PdfError when the bytes do not open as a PDF.
    explicit PdfPageSource(const pdf::Source& pdf_bytes);
    ~PdfPageSource() override;
    PdfPageSource(const PdfPageSource&) = delete;
    PdfPageSource& operator=(const PdfPageSource&) = delete;

    int page_count() const override;
    // Throws pdf::PdfError when the page cannot be read.
    PageText page_text(int index) override;

private:
    std::unique_ptr<pdf::Document> doc_;
    int pages_ = 0;
};

}  // namespace korvane::search
