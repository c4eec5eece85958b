// Scans in censor-selection mode: the pages in view are read in the
// background, each once per document, and the words read join the word
// layer, where a sweep turns them into censor boxes over their ink. The
// scans are made here from a text page of the raw PDF writer, rendered at
// 300 dpi and wrapped as a picture-only page, so the words are known.
#include "editor/editor.h"
#include "editor/scan_reading.h"
#include "platform/text_recognition.h"

#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"
#include "test_save_helpers.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using test::process_until;

using testing::EditorHarness;

constexpr double kZoom = 300.0 / 72.0;

test::FixturePage letter_text() {
    test::FixturePage p;
    p.media = {0, 0, 330, 110.4};
    p.lines = {{14, 68, 18, "Contrat de location"}, {14, 32, 18, "Madame Dupont signe"}};
    return p;
}

// Page 0: the letter as a scan; page 1: real text.
QByteArray scan_then_text() {
    const pdf::Document doc = pdf::Document::open_bytes(test::make_pdf({letter_text()}));
    test::ScanPage scan;
    scan.media = letter_text().media;
    scan.picture = doc.load_page(0).render(kZoom).image.convertToFormat(QImage::Format_Grayscale8);
    const QByteArray scanned = test::make_scan_pdf({scan});
    // A real text page: Helvetica over a picture too small to hold text.
    test::ScanPage text_page;
    text_page.media = {0, 0, 330, 110.4};
    text_page.picture = QImage(4, 4, QImage::Format_Grayscale8);
    text_page.picture.fill(255);
    text_page.overlay = "BT /F1 18 Tf 14 40 Td (Alpha Bravo) Tj ET";
    return test::make_scan_pdf({scan, text_page});
}

const pdf::Word* find(const std::vector<pdf::Word>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const pdf::Word& w) { return w.text == text; });
    return it == words.end() ? nullptr : &*it;
}

TEST(ScanReading, EachScanIsReadOnceAndTextPagesAreLeftAlone) {
    std::vector<int> reported;
    ScanReading reading([&](int page) { reported.push_back(page); });
    const QByteArray pdf = scan_then_text();
    reading.want(pdf, {0, 1}, "eng");
    EXPECT_EQ(reading.state(0), ScanReading::PageState::Pending);
    EXPECT_EQ(reading.asked(), 2);
    ASSERT_TRUE(process_until([&] { return !reading.busy(); }, 60000));
    if (reading.unavailable())
        GTEST_SKIP() << "no language data installed: " << reading.last_failure();

    EXPECT_EQ(reading.state(0), ScanReading::PageState::Read) << reading.last_failure();
    EXPECT_EQ(reading.state(1), ScanReading::PageState::NotScan);
    EXPECT_NE(find(reading.words(0), "Dupont"), nullptr);
    EXPECT_NE(find(reading.words(0), "location"), nullptr);
    EXPECT_TRUE(reading.words(1).empty());
    EXPECT_EQ(reading.done(), 2);
    EXPECT_EQ((std::vector<int>{0, 1}), reported);

    // Asked again: nothing is read twice.
    reading.want(pdf, {1, 0}, "eng");
    QTest::qWait(300);
    EXPECT_EQ(reading.asked(), 2);
    EXPECT_EQ(reported.size(), 2u);
}

TEST(ScanReading, AnotherDocumentNeverShowsTheFirstOnesWords) {
    std::vector<int> reported;
    ScanReading reading([&](int page) { reported.push_back(page); });
    reading.want(scan_then_text(), {0}, "eng");
    // Another document before the scan is read: a text page where the scan was.
    reading.reset();
    EXPECT_EQ(reading.state(0), ScanReading::PageState::Unknown);
    test::FixturePage text;
    text.lines = {{60, 700, 14, "Tout autre document"}};
    reading.want(test::make_pdf({text}), {0}, "eng");
    ASSERT_TRUE(process_until([&] { return !reading.busy(); }, 60000));
    QTest::qWait(200);  // anything of the first document still posted arrives now
    if (reading.unavailable())
        GTEST_SKIP() << "no language data installed";
    EXPECT_EQ(reading.state(0), ScanReading::PageState::NotScan);
    EXPECT_TRUE(reading.words(0).empty());
    EXPECT_EQ((std::vector<int>{0}), reported);
}

TEST(ScanReading, StoppingLeavesUnreadPagesToBeAskedAgain) {
    ScanReading reading([](int) {});
    const QByteArray pdf = scan_then_text();
    reading.want(pdf, {0}, "eng");
    reading.stop();
    EXPECT_EQ(reading.state(0), ScanReading::PageState::Unknown);
    EXPECT_FALSE(reading.busy());
    reading.want(pdf, {0}, "eng");
    ASSERT_TRUE(process_until([&] { return !reading.busy(); }, 60000));
    if (reading.unavailable())
        GTEST_SKIP() << "no language data installed";
    EXPECT_EQ(reading.state(0), ScanReading::PageState::Read);
    EXPECT_NE(find(reading.words(0), "Dupont"), nullptr);
}

TEST(ScanCensorSelection, AWordReadOnAScanIsSweptIntoABoxOverItsInk) {
    savetest::TempHome home;
    EditorHarness h(2.0, 50, {1400, 900});
    ASSERT_TRUE(h.load_bytes(scan_then_text()));
    Editor& ed = *h.editor;
    ed.toggle_text_selection();
    const ScanReading& reading = ed.test_seam().scan_reading();
    ASSERT_TRUE(process_until([&] { return !reading.busy(); }, 60000));
    if (reading.unavailable())
        GTEST_SKIP() << "no language data installed";
    const pdf::Word* dupont = find(reading.words(0), "Dupont");
    ASSERT_NE(dupont, nullptr);

    // The word layer holds the read words on their page.
    int on_page_0 = 0;
    for (const auto& [id, text] : ed.test_seam().censor_selection().word_texts())
        if (text == "Dupont" && ed.test_seam().censor_selection().word_pages().at(id) == 0)
            ++on_page_0;
    EXPECT_EQ(on_page_0, 1);

    // A sweep over its middle gives one box covering the word.
    const PagePlacement& pl = ed.page_view().page_positions().at(0);
    const double zoom = ed.zoom_level();
    const QPoint mid(qRound(pl.x + (dupont->box.x0 + dupont->box.x1) / 2 * zoom - h.canvas->canvasx(0)),
                     qRound(pl.y + (dupont->box.y0 + dupont->box.y1) / 2 * zoom - h.canvas->canvasy(0)));
    QWidget* viewport = h.canvas->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, mid);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, mid);
    ASSERT_EQ(ed.annotations().size(), 1u);
    const Annotation& box = ed.annotations()[0];
    EXPECT_TRUE(box.is_censor_box());
    EXPECT_EQ(box.page, 0);
    const double slack = 1.0 / zoom + 1e-6;
    EXPECT_LE(*box.x, dupont->box.x0 + slack);
    EXPECT_LE(*box.y, dupont->box.y0 + slack);
    EXPECT_GE(*box.x + *box.width, dupont->box.x1 - slack);
    EXPECT_GE(*box.y + *box.height, dupont->box.y1 - slack);

    // Saved: the box is checked, the word is gone from the pixels (read
    // again, nothing of it comes back), and its neighbours still read.
    ed.toggle_text_selection();
    QTemporaryDir dir;
    const QString dest = dir.filePath("censored.pdf");
    h.ui.save_pdf_answers = {dest};
    ASSERT_TRUE(ed.save_pdf_edit(false));
    ASSERT_FALSE(h.ui.boxes.empty());
    EXPECT_EQ(h.ui.boxes.back().kind, "info");
    EXPECT_TRUE(h.ui.boxes.back().message.contains("1 zone censurée et vérifiée")) << h.ui.boxes.back().message.toStdString();
    QFile out(dest);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const pdf::Document written = pdf::Document::open_bytes(out.readAll());
    ocr::TextRecogniser reader;
    const ocr::PageRecognition again = reader.recognise_page(written.load_page(0));
    ASSERT_EQ(again.status, ocr::Status::Recognised) << again.message;
    std::vector<std::string> read;
    for (const ocr::RecognisedWord& w : again.words)
        read.push_back(w.text);
    EXPECT_EQ(std::count(read.begin(), read.end(), "Dupont"), 0);
    for (const char* kept : {"Contrat", "location", "Madame", "signe"})
        EXPECT_EQ(std::count(read.begin(), read.end(), kept), 1) << kept;

    // What was read goes with the document.
    ASSERT_TRUE(h.load_bytes(test::make_pdf({letter_text()})));
    EXPECT_EQ(reading.state(0), ScanReading::PageState::Unknown);
}

TEST(ScanFind, ASearchReadsTheScansInViewAndFindsTheirWords) {
    savetest::TempHome home;
    EditorHarness h(1.0, 50, {1400, 900});
    ASSERT_TRUE(h.load_bytes(scan_then_text()));
    Editor& ed = *h.editor;
    FindQuery query;
    query.text = QStringLiteral("dupont");
    ASSERT_FALSE(ed.find(query).has_value());
    const ScanReading& reading = ed.test_seam().scan_reading();
    // The search asks for the scans in view; once read, it runs again over
    // their words.
    ASSERT_TRUE(process_until([&] { return !reading.busy(); }, 60000));
    if (reading.unavailable())
        GTEST_SKIP() << "no language data installed";
    ASSERT_TRUE(process_until([&] { return ed.find_results().finished(); }, 60000));
    const pdf::Word* dupont = find(reading.words(0), "Dupont");
    ASSERT_NE(dupont, nullptr);
    ASSERT_EQ(ed.find_results().size(), 1);
    const search::Match& m = ed.find_results().matches()[0].match;
    EXPECT_EQ(m.page, 0);
    ASSERT_EQ(m.areas.size(), 1u);
    EXPECT_NEAR(m.areas[0].box.left(), dupont->box.x0, 1e-6);
    EXPECT_NEAR(m.areas[0].box.right(), dupont->box.x1, 1e-6);
    EXPECT_NEAR(m.areas[0].box.top(), dupont->box.y0, 1e-6);

    // The match becomes one censor box, like a match of printed text.
    ed.censor_checked_matches();
    ASSERT_EQ(ed.annotations().size(), 1u);
    EXPECT_TRUE(ed.annotations()[0].is_censor_box());
}

}  // namespace
}  // namespace korvane
