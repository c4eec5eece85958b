// Reading the words of scanned pages: scans are made here from text pages
// of the raw PDF writer (rendered at 300 dpi, wrapped as picture-only
// pages), so the words and where their ink lies are known.
#include "platform/pdf_engine.h"
#include "platform/text_recognition.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <atomic>
#include <cmath>
#include <climits>
#include <optional>
#include <sstream>
#include <thread>

namespace korvane::ocr {
namespace {

constexpr double kZoom = 300.0 / 72.0;  // the scans' resolution, pixels per point

// 330 x 110.4 points is 1375 x 460 pixels at 300 dpi: the scans hold the
// render pixel for pixel. Latin-1 text ("sign\xE9" is "signé").
test::FixturePage text_page() {
    test::FixturePage p;
    p.media = {0, 0, 330, 110.4};
    p.lines = {{14, 68, 18, "Contrat de location"}, {14, 32, 18, "Madame Dupont sign\xE9"}};
    return p;
}

struct InkWord {
    std::string text;  // UTF-8
    pdf::Rect ink;     // page units, the dark pixels' bounds
};

// The text page, its render and where each word's ink lies.
struct Original {
    QImage render;  // grey, 300 dpi
    std::vector<InkWord> words;
};

const Original& original() {
    static const Original o = [] {
        Original out;
        const pdf::Document doc = pdf::Document::open_bytes(test::make_pdf({text_page()}));
        const pdf::Page page = doc.load_page(0);
        out.render = page.render(kZoom).image.convertToFormat(QImage::Format_Grayscale8);
        for (const pdf::Word& w : page.words()) {
            // Dark pixels inside the word's box (its advance, one pixel more
            // each side, between ascender and descender).
            const int x0 = static_cast<int>(std::floor(w.box.x0 * kZoom)) - 1;
            const int x1 = static_cast<int>(std::ceil(w.box.x1 * kZoom)) + 1;
            const int y0 = static_cast<int>(std::floor(w.box.y0 * kZoom));
            const int y1 = static_cast<int>(std::ceil(w.box.y1 * kZoom));
            int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
            for (int y = std::max(0, y0); y < std::min(out.render.height(), y1); ++y)
                for (int x = std::max(0, x0); x < std::min(out.render.width(), x1); ++x)
                    if (out.render.constScanLine(y)[x] < 128) {
                        l = std::min(l, x);
                        t = std::min(t, y);
                        r = std::max(r, x + 1);
                        b = std::max(b, y + 1);
                    }
            out.words.push_back({w.text, {l / kZoom, t / kZoom, r / kZoom, b / kZoom}});
        }
        return out;
    }();
    return o;
}

std::string describe(const std::vector<RecognisedWord>& words) {
    std::ostringstream s;
    for (const RecognisedWord& w : words)
        s << "'" << w.text << "' [" << w.box.x0 << ", " << w.box.y0 << ", " << w.box.x1 << ", " << w.box.y1
          << "] ";
    return s.str();
}

const RecognisedWord* find_word(const std::vector<RecognisedWord>& words, const std::string& text) {
    for (const RecognisedWord& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Every known word is read, and its box holds its ink (a quarter pixel of
// tolerance for the scan's own resampling) with at most two and a half
// pixels around it. offset moves the original page's words where the scan
// shows them.
::testing::AssertionResult reads_every_word(const PageRecognition& r, pdf::Point offset = {}) {
    if (r.status != Status::Recognised)
        return ::testing::AssertionFailure() << "status " << static_cast<int>(r.status) << ": " << r.message;
    const double px = 1 / kZoom;
    for (const InkWord& known : original().words) {
        const RecognisedWord* w = find_word(r.words, known.text);
        if (!w)
            return ::testing::AssertionFailure() << "'" << known.text << "' not read; read: " << describe(r.words);
        const pdf::Rect ink{known.ink.x0 + offset.x, known.ink.y0 + offset.y, known.ink.x1 + offset.x,
                            known.ink.y1 + offset.y};
        const double gaps[4] = {ink.x0 - w->box.x0, ink.y0 - w->box.y0, w->box.x1 - ink.x1, w->box.y1 - ink.y1};
        for (double gap : gaps)
            if (gap < -0.25 * px || gap > 2.5 * px)
                return ::testing::AssertionFailure()
                       << "'" << known.text << "' ink [" << ink.x0 << ", " << ink.y0 << ", " << ink.x1 << ", "
                       << ink.y1 << "], read as " << describe({*w});
    }
    return ::testing::AssertionSuccess();
}

// The original render turned by `degrees` (clockwise as shown).
QImage turned(int degrees) {
    return original().render.transformed(QTransform().rotate(degrees));
}

test::ScanPage plain_scan(test::ScanStorage storage = test::ScanStorage::Grey) {
    test::ScanPage p;
    p.media = text_page().media;
    p.picture = original().render;
    p.storage = storage;
    return p;
}

// The page stored turned back by `rotate` degrees, so that /Rotate shows
// it upright again, as scanners write sideways pages.
test::ScanPage turned_scan(int rotate) {
    test::ScanPage p = plain_scan();
    p.rotate = rotate;
    p.picture = turned(-rotate);
    if (rotate % 180 != 0)
        p.media = {0, 0, text_page().media.y1, text_page().media.x1};
    return p;
}

QByteArray scan_pdf(const test::ScanPage& page) {
    return test::make_scan_pdf({page});
}

PageRecognition recognise(TextRecogniser& recogniser, const QByteArray& pdf, const CancelCheck& cancelled = {}) {
    const pdf::Document doc = pdf::Document::open_bytes(pdf);
    return recogniser.recognise_page(doc.load_page(0), cancelled);
}

// One recogniser for the suite: loading the language data is the slow part.
class TextRecognition : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RecognitionOptions options;
        options.languages = "fra+eng";
        shared_ = new TextRecogniser(options);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        if (!shared_->load())
            GTEST_SKIP() << "no language data installed: " << shared_->unavailable();
    }
    static TextRecogniser& recogniser() { return *shared_; }

private:
    static TextRecogniser* shared_;
};

TextRecogniser* TextRecognition::shared_ = nullptr;

TEST(TextRecognitionLanguages, InterfaceLanguageThenEnglish) {
    const struct {
        const char* interface;
        const char* languages;
    } cases[] = {{"fr", "fra+eng"}, {"fr_FR", "fra+eng"}, {"FR", "fra+eng"}, {"en", "eng"}, {"", "eng"}};
    for (const auto& c : cases)
        EXPECT_EQ(languages_for(QString::fromLatin1(c.interface)), c.languages) << c.interface;
}

// Each way a scan may be stored and placed is read as the page shows it,
// the boxes in page units.
TEST_F(TextRecognition, ScansAreReadWhereThePageShowsThem) {
    const double w = text_page().media.x1, h = text_page().media.y1;
    test::ScanPage transformed = plain_scan();
    // Stored turned a quarter left; the cm turns it back.
    transformed.picture = turned(-90);
    transformed.placement = "0 " + std::to_string(-h) + " " + std::to_string(w) + " 0 0 " + std::to_string(h);
    test::ScanPage away = plain_scan();
    // On a larger page, 35 points from the left and 15 from the top.
    away.media = {0, 0, w + 70, h + 30};
    away.placement = std::to_string(w) + " 0 0 " + std::to_string(h) + " 35 15";

    const struct {
        const char* name;
        test::ScanPage page;
        pdf::Point offset;
    } cases[] = {
        {"grey picture", plain_scan(), {}},
        {"CMYK picture", plain_scan(test::ScanStorage::Cmyk), {}},
        {"picture behind a soft mask", plain_scan(test::ScanStorage::SoftMask), {}},
        {"1-bit stencil", plain_scan(test::ScanStorage::Stencil), {}},
        {"page turned by /Rotate 90", turned_scan(90), {}},
        {"page turned by /Rotate 180", turned_scan(180), {}},
        {"page turned by /Rotate 270", turned_scan(270), {}},
        {"picture turned by its transform", transformed, {}},
        {"picture away from the page's corner", away, {35, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageRecognition r = recognise(recogniser(), scan_pdf(c.page));
        EXPECT_TRUE(reads_every_word(r, c.offset));
        EXPECT_NEAR(r.dpi, 300, 1);
        EXPECT_FALSE(r.scaled_down);
    }
}

// Pages that are not scans are left alone, and say why; a scan whose only
// characters cannot be read as text is a scan.
TEST_F(TextRecognition, OnlyPagesWithoutUsableTextUnderAPictureAreRead) {
    test::ScanPage with_ocr_layer = plain_scan();
    with_ocr_layer.overlay = "BT 3 Tr /F1 18 Tf 14 68 Td (Contrat de location) Tj ET";
    test::ScanPage unmapped = plain_scan();
    unmapped.overlay = "BT /Fu 9 Tf 300 4 Td (\\310\\310\\310) Tj ET";
    test::ScanPage corner = plain_scan();
    corner.media = {0, 0, 660, 220.8};  // the picture covers a quarter
    corner.placement = "330 0 0 110.4 0 110.4";
    test::ScanPage one_pixel = plain_scan();
    one_pixel.picture = QImage(1, 1, QImage::Format_Grayscale8);
    one_pixel.picture.fill(0);

    const struct {
        const char* name;
        QByteArray pdf;
        Status status;
    } cases[] = {
        {"text page", test::make_pdf({text_page()}), Status::NotNeeded},
        {"scan with its text as an invisible layer", scan_pdf(with_ocr_layer), Status::NotNeeded},
        {"picture over a quarter of the page", scan_pdf(corner), Status::NotNeeded},
        {"one-pixel picture over the page", scan_pdf(one_pixel), Status::NotNeeded},
        {"scan with characters of no known meaning", scan_pdf(unmapped), Status::Recognised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageRecognition r = recognise(recogniser(), c.pdf);
        EXPECT_EQ(r.status, c.status) << r.message;
        if (c.status == Status::NotNeeded) {
            EXPECT_TRUE(r.words.empty());
            EXPECT_FALSE(r.message.empty());
        } else {
            EXPECT_TRUE(reads_every_word(r));
        }
    }
}

// A 20,000 x 20,000 picture is read scaled down by the renderer: the engine
// never needs the 400 MB its pixels would take, and the render stays at
// 300 dpi of the page.
TEST_F(TextRecognition, HugePictureIsReadScaledDownWithinBoundedMemory) {
    const QByteArray pdf = test::make_flat_picture_pdf(20000, 20000, {0, 0, 200, 200}, 250);
    const std::size_t cap = pdf::engine_memory_cap();
    pdf::set_engine_memory_cap(std::size_t{256} << 20);
    const PageRecognition r = recognise(recogniser(), pdf);
    pdf::set_engine_memory_cap(cap);
    EXPECT_EQ(r.status, Status::Recognised) << r.message;
    EXPECT_TRUE(r.words.empty()) << describe(r.words);
    EXPECT_NEAR(r.dpi, 300, 1);
}

// The pixels handed to Tesseract stay within the cap: the page is read at
// the resolution that fits, and still read.
TEST_F(TextRecognition, RenderIsScaledDownToThePixelCap) {
    RecognitionOptions options;
    options.languages = "fra+eng";
    options.max_pixels = 400'000;  // of 1375 x 460 at 300 dpi
    TextRecogniser capped(options);
    const PageRecognition r = recognise(capped, scan_pdf(plain_scan()));
    ASSERT_EQ(r.status, Status::Recognised) << r.message;
    EXPECT_TRUE(r.scaled_down);
    const double zoom = r.dpi / 72;
    EXPECT_LE(std::ceil(330 * zoom) * std::ceil(110.4 * zoom), 400'000);
    EXPECT_GT(r.dpi, 200);
    for (const InkWord& known : original().words)
        EXPECT_TRUE(find_word(r.words, known.text)) << known.text << " in " << describe(r.words);
}

// Reading part of a page again: what the area holds and nothing beyond it;
// pictures_only reads the picture under a box drawn over it.
TEST_F(TextRecognition, AreaReadsOnlyWhatLiesInIt) {
    const InkWord& dupont = original().words[4];
    ASSERT_EQ(dupont.text, "Dupont");
    const pdf::Rect area{dupont.ink.x0 - 4, dupont.ink.y0 - 4, dupont.ink.x1 + 4, dupont.ink.y1 + 4};
    test::ScanPage covered = plain_scan();
    // A black box over the word, in PDF space (y up).
    covered.overlay = "0 g " + std::to_string(area.x0) + " " + std::to_string(110.4 - area.y1) + " " +
                      std::to_string(area.width()) + " " + std::to_string(area.height()) + " re f";
    const pdf::Document plain = pdf::Document::open_bytes(scan_pdf(plain_scan()));
    const pdf::Document boxed = pdf::Document::open_bytes(scan_pdf(covered));

    const PageRecognition whole = recogniser().recognise_area(plain.load_page(0), area, false);
    ASSERT_EQ(whole.status, Status::Recognised) << whole.message;
    ASSERT_EQ(whole.words.size(), 1u) << describe(whole.words);
    EXPECT_EQ(whole.words[0].text, "Dupont");

    const PageRecognition shown = recogniser().recognise_area(boxed.load_page(0), area, false);
    ASSERT_EQ(shown.status, Status::Recognised) << shown.message;
    EXPECT_TRUE(shown.words.empty()) << describe(shown.words);

    const PageRecognition under = recogniser().recognise_area(boxed.load_page(0), area, true);
    ASSERT_EQ(under.status, Status::Recognised) << under.message;
    ASSERT_EQ(under.words.size(), 1u) << describe(under.words);
    EXPECT_EQ(under.words[0].text, "Dupont");

    const PageRecognition outside = recogniser().recognise_area(plain.load_page(0), {400, 0, 500, 50}, false);
    EXPECT_EQ(outside.status, Status::Recognised) << outside.message;
    EXPECT_TRUE(outside.words.empty());
}

// Stopping: before anything starts, and while Tesseract reads words; the
// recogniser reads the next page as if nothing had happened.
TEST_F(TextRecognition, CancelledRecognitionStopsAndLeavesTheRecogniserUsable) {
    const QByteArray pdf = scan_pdf(plain_scan());
    EXPECT_EQ(recognise(recogniser(), pdf, [] { return true; }).status, Status::Cancelled);

    // The first checks come before rendering and before reading; from the
    // fourth on, Tesseract asks at every word.
    int asked = 0;
    const PageRecognition stopped = recognise(recogniser(), pdf, [&] { return ++asked > 3; });
    EXPECT_EQ(stopped.status, Status::Cancelled);
    EXPECT_TRUE(stopped.words.empty());
    EXPECT_GE(asked, 4);

    EXPECT_TRUE(reads_every_word(recognise(recogniser(), pdf)));
}

// A flag raised by another thread while the worker's Tesseract reads words
// stops it: the worker waits, at its first word, for the flag.
TEST_F(TextRecognition, FlagRaisedFromAnotherThreadStopsTheWorker) {
    const QByteArray pdf = scan_pdf(plain_scan());
    std::atomic<bool> reading{false}, stop{false}, finished{false};
    PageRecognition result;
    std::thread worker([&] {
        RecognitionOptions o;
        o.languages = "fra+eng";
        TextRecogniser own(o);
        int asked = 0;
        result = recognise(own, pdf, [&] {
            if (++asked == 4) {  // the first word
                reading = true;
                while (!stop)
                    std::this_thread::yield();
            }
            return stop.load();
        });
        finished = true;
    });
    while (!reading && !finished)
        std::this_thread::yield();
    stop = true;
    worker.join();
    EXPECT_TRUE(reading);
    EXPECT_EQ(result.status, Status::Cancelled);
    EXPECT_TRUE(result.words.empty());
}

// Recognisers on several threads, each with its own document, read the
// same words as one thread alone.
TEST_F(TextRecognition, ThreadsReadTheSameWordsAsOneThread) {
    const QByteArray pdf = scan_pdf(turned_scan(90));
    const PageRecognition alone = recognise(recogniser(), pdf);
    ASSERT_TRUE(reads_every_word(alone));
    constexpr int kThreads = 2;
    std::vector<PageRecognition> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            RecognitionOptions o;
            o.languages = "fra+eng";
            TextRecogniser own(o);
            results[static_cast<std::size_t>(t)] = recognise(own, pdf);
        });
    for (std::thread& t : threads)
        t.join();
    for (const PageRecognition& r : results) {
        ASSERT_EQ(r.words.size(), alone.words.size()) << describe(r.words);
        for (std::size_t i = 0; i < r.words.size(); ++i) {
            EXPECT_EQ(r.words[i].text, alone.words[i].text);
            EXPECT_DOUBLE_EQ(r.words[i].box.x0, alone.words[i].box.x0);
            EXPECT_DOUBLE_EQ(r.words[i].box.y1, alone.words[i].box.y1);
        }
    }
}

int thread_count() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Tesseract's own worker threads (OpenMP's) wait for each other actively:
// on two cores shared with the interface, a page took ten times its work.
// A recognition runs on its calling thread alone.
TEST_F(TextRecognition, ReadingStartsNoThreadOfItsOwn) {
    const QByteArray pdf = scan_pdf(plain_scan());
    int before = 0, after = 0;
    PageRecognition r;
    std::thread worker([&] {  // a fresh thread: no thread pool made for it yet
        before = thread_count();
        r = recognise(recogniser(), pdf);
        after = thread_count();
    });
    worker.join();
    EXPECT_TRUE(reads_every_word(r));
    EXPECT_EQ(after, before);
}

// The system's language folder, when it can be found.
std::optional<QString> system_language_folder() {
    for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"})
        if (QFile::exists(QString::fromLatin1(dir) + QStringLiteral("/eng.traineddata")))
            return QString::fromLatin1(dir);
    return std::nullopt;
}

// Without language data recognition is unavailable, whichever way the
// folder was given, and says so every time; pages with text still need
// nothing.
TEST(TextRecognitionData, MissingLanguageDataIsUnavailable) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray scan = scan_pdf(plain_scan());
    const QByteArray text = test::make_pdf({text_page()});
    for (const bool through_environment : {false, true}) {
        SCOPED_TRACE(through_environment ? "TESSDATA_PREFIX" : "data_path");
        const QByteArray saved = qgetenv("TESSDATA_PREFIX");
        const bool had = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
        RecognitionOptions options;
        options.languages = "fra+eng";
        if (through_environment)
            qputenv("TESSDATA_PREFIX", QFile::encodeName(empty.path()));
        else
            options.data_path = QFile::encodeName(empty.path()).toStdString();
        TextRecogniser recogniser(options);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const PageRecognition r = recognise(recogniser, scan);
            EXPECT_EQ(r.status, Status::Unavailable);
            EXPECT_NE(r.message.find("no language data"), std::string::npos) << r.message;
            EXPECT_TRUE(r.words.empty());
        }
        EXPECT_EQ(recognise(recogniser, text).status, Status::NotNeeded);
        EXPECT_FALSE(recogniser.load());
        EXPECT_TRUE(recogniser.loaded_languages().empty());
        if (had)
            qputenv("TESSDATA_PREFIX", saved);
        else
            qunsetenv("TESSDATA_PREFIX");
    }
}

// The interface language's data missing, English present: English alone
// reads the page.
TEST(TextRecognitionData, MissingInterfaceLanguageFallsBackToEnglish) {
    const std::optional<QString> system = system_language_folder();
    if (!system)
        GTEST_SKIP() << "no system language folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(*system + QStringLiteral("/eng.traineddata"), dir.filePath(QStringLiteral("eng.traineddata"))));
    RecognitionOptions options;
    options.languages = "fra+eng";
    options.data_path = QFile::encodeName(dir.path()).toStdString();
    TextRecogniser recogniser(options);
    ASSERT_TRUE(recogniser.load()) << recogniser.unavailable();
    EXPECT_EQ(recogniser.loaded_languages(), std::vector<std::string>{"eng"});
    const PageRecognition r = recognise(recogniser, scan_pdf(plain_scan()));
    ASSERT_EQ(r.status, Status::Recognised) << r.message;
    EXPECT_TRUE(find_word(r.words, "Contrat")) << describe(r.words);
    EXPECT_TRUE(find_word(r.words, "Dupont")) << describe(r.words);
}

}  // namespace
}  // namespace korvane::ocr
