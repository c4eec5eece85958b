// The save's second proof on scanned pages: the areas under the boxes of a
// written scan are read again by text recognition on a thread of its own,
// and a word read there fails the save with the page and the word. The
// written pages here are scans that were never redacted, so a box over a
// word still shows it.
#include "editor/scan_rereading.h"

#include "platform/pdf_engine.h"
#include "platform/text_recognition.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

constexpr double kRereadZoom = 300.0 / 72.0;  // the scan's resolution, pixels per point

struct RereadScan {
    QByteArray pdf;                  // two pages: the text as a 300-dpi picture, then a blank picture
    std::vector<pdf::Word> words;    // where the words lie on the first page
};

const RereadScan& reread_scan() {
    static const RereadScan s = [] {
        test::FixturePage text;
        text.media = {0, 0, 330, 110.4};
        text.lines = {{14, 68, 18, "Contrat de location"}, {14, 32, 18, "Madame Dupont"}};
        const pdf::Document doc = pdf::Document::open_bytes(test::make_pdf({text}));
        const pdf::Page page = doc.load_page(0);
        RereadScan out;
        out.words = page.words();
        test::ScanPage written;
        written.media = text.media;
        written.picture = page.render(kRereadZoom).image;
        test::ScanPage blank = written;
        blank.picture.fill(Qt::white);
        out.pdf = test::make_scan_pdf({written, blank});
        return out;
    }();
    return s;
}

std::vector<pdf::Point> box_quad_over(const pdf::Rect& r) {
    return {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
}

bool rereading_languages_installed() {
    ocr::RecognitionOptions options;
    options.languages = ocr::languages_for(QStringLiteral("fr"));
    ocr::TextRecogniser probe(options);
    return probe.load();
}

TEST(ScanRereading, AWordStillUnderABoxFailsWithItsPageAndAllElsePasses) {
    if (!rereading_languages_installed())
        GTEST_SKIP() << "no language data installed";
    const pdf::Document written = pdf::Document::open_bytes(reread_scan().pdf);
    ASSERT_EQ(written.page_count(), 2);
    const pdf::Word* contrat = nullptr;
    for (const pdf::Word& w : reread_scan().words)
        if (w.text == "Contrat")
            contrat = &w;
    ASSERT_NE(contrat, nullptr);
    const pdf::Rect word = contrat->box;
    const pdf::Rect empty{250, 5, 320, 25};  // the first page's top right: no ink
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<pdf::Point>>> boxes;  // per page
        const char* fails_with;                                   // nullptr: passes
    };
    const Case cases[] = {
        {"box over a word of the first page", {{box_quad_over(empty), box_quad_over(word)}, {}}, "page 1: text recognition still reads"},
        {"boxes over no ink", {{box_quad_over(empty)}, {box_quad_over(word)}}, nullptr},
        {"no box on a scan", {{}, {}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRereading rereading;
        for (int p = 0; p < 2; ++p)
            rereading.check(written, p, c.boxes[static_cast<std::size_t>(p)]);
        if (!c.fails_with) {
            EXPECT_NO_THROW(rereading.finish());
            continue;
        }
        try {
            rereading.finish();
            ADD_FAILURE() << "the word under the box went unseen";
        } catch (const pdf::PdfError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.fails_with), std::string::npos) << what;
            EXPECT_NE(what.find("Contrat"), std::string::npos) << what;
        }
    }
}

// A save cancelled while areas are still to be read: what the checkpoint
// throws comes out of finish, and the rereading goes without reading the
// areas left.
TEST(ScanRereading, WhatTheCheckpointThrowsEndsTheWait) {
    if (!rereading_languages_installed())
        GTEST_SKIP() << "no language data installed";
    const pdf::Document written = pdf::Document::open_bytes(reread_scan().pdf);
    std::vector<std::vector<pdf::Point>> many(200, box_quad_over({5, 5, 320, 100}));
    struct Cancelled {};
    int calls = 0;
    ScanRereading rereading;
    rereading.check(written, 1, many);  // the blank page: nothing to find, much to read
    EXPECT_THROW(rereading.finish([&] {
        ++calls;
        throw Cancelled{};
    }),
                 Cancelled);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace korvane
