// Bytes as a PDF given to the Editor: opened through the Editor's own
// document (EditorDocument::from_bytes, as a file open does), pages counted,
// page 1 rendered small, its words read, then saved to memory with one
// censor box over the first word (or the page's corner) and one text, as
// "Enregistrer" builds it. An input the engine refuses is a normal outcome
// (the error box); besides crashes, leaks and hangs the target stops on
// broken invariants: a document that opened and saved gives bytes that open
// again with every page that could be loaded, and the saved document's words
// come from them.
#include "editor/annotation.h"
#include "editor/editor_document.h"
#include "editor/save_pipeline.h"
#include "platform/pdf_engine.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using korvane::Annotation;
using korvane::AnnotationList;
using korvane::AnnotationOverrides;
using korvane::EditorDocument;
namespace pdf = korvane::pdf;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Longest side of the small render of page 1, in pixels.
constexpr double kSmallRender = 96;

// The censor box over the first word of page 1 when it has one, else over
// the page's top-left corner; a text below it.
AnnotationList censor_and_text(const EditorDocument& doc) {
    AnnotationOverrides box;
    double x = 10, y = 10;
    box.width = 40;
    box.height = 20;
    const auto& words = doc.words(0);
    if (!words.empty()) {
        const pdf::Rect& r = words.front().box;
        x = r.x0;
        y = r.y0;
        box.width = r.width();
        box.height = r.height();
    }
    AnnotationList list;
    list.push_back(korvane::create_censure_annotation(0, x, y, box));
    list.push_back(korvane::create_text_annotation(0, 20, 40));
    return list;
}

}  // namespace

// The engine's own memory cap, well under the fuzzer's limit on the whole
// process (2 GB, with the sanitizer's own memory on top): an input claiming
// a picture or a mask of gigabytes fails inside the engine, as the Editor
// reports it, instead of stopping the run as out of memory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pdf::set_engine_memory_cap(std::size_t{512} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    EditorDocument doc;
    try {
        doc = EditorDocument::from_bytes(bytes);
    } catch (const pdf::PdfError&) {
        return 0;  // refused with the engine's reason
    }
    const int pages = doc.page_count();
    if (pages == 0)
        return 0;

    AnnotationList annotations;
    try {
        const pdf::Size s = doc.page_size(0);
        const double longest = std::max(s.width, s.height);
        const double zoom = longest > 0 ? std::min(1.0, kSmallRender / longest) : 0.1;
        const pdf::RenderedPage shown = doc.render(0, zoom);
        require(!shown.image.isNull() && shown.image.format() == QImage::Format_RGB32,
                "a rendered page is an RGB32 image");
        annotations = censor_and_text(doc);
    } catch (const pdf::PdfError&) {
        // A damaged page fails to render or to give its words, as in the
        // Editor; the save is still tried with a box in the corner.
        annotations.clear();
        annotations.push_back(korvane::create_censure_annotation(0, 10, 10));
        annotations.push_back(korvane::create_text_annotation(0, 20, 40));
    }

    QByteArray saved;
    try {
        saved = korvane::build_saved_pdf(doc.original(), annotations,
                                         korvane::SaveSettings{});
    } catch (const pdf::PdfError&) {
        return 0;  // the save's error box; nothing was written
    }
    require(!saved.isEmpty(), "a successful save gives bytes");

    // What the Editor does next: words and the Modify tab's bytes come from
    // the saved content.
    const pdf::Document reopened = [&] {
        try {
            return pdf::Document::open_bytes(saved);
        } catch (const pdf::PdfError& e) {
            std::fprintf(stderr, "saved document does not open: %s\n", e.what());
            std::abort();
        }
    }();
    // A page tree may claim more pages than it holds; the save writes the
    // pages there are. Every page that loads must be kept (counted for
    // trees of a sane size only: a claim of a billion pages is cheap).
    int loadable = 0;
    if (pages <= 256) {
        const pdf::Document engine_view = pdf::Document::open_bytes(bytes);
        for (int i = 0; i < pages; ++i) {
            try {
                (void)engine_view.load_page(i);
                ++loadable;
            } catch (const pdf::PdfError&) {
            }
        }
    }
    require(reopened.page_count() >= loadable && reopened.page_count() <= pages,
            "the saved document keeps every page");
    doc.adopt_saved(saved);
    try {
        (void)doc.words(0);
    } catch (const pdf::PdfError&) {
        // A page the engine cannot read in the original may stay unreadable.
    }
    return 0;
}
