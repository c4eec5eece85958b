// build_saved_pdf checked by independent readers: poppler's pdftotext and
// pdftoppm, qpdf --check and pdffonts.
#include "editor/save_pipeline.h"

#include "editor/annotation.h"
#include "editor/editor_document.h"
#include "editor/geometry.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace korvane {
namespace {

using savetest::colour_at;
using test::FixturePage;

struct PageCase {
    const char* name;
    FixturePage page;
    double censor_rotation;  // half turns: the turned box covers the same area
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// The text line "Alpha Bravo Charlie" sits away from the area (0..560,
// 90..510 in page units) where the annotations are drawn, on every kind.
std::vector<PageCase> page_cases() {
    std::vector<PageCase> cases;
    {
        FixturePage p;
        p.lines = {{60, 712, 14, "Alpha Bravo Charlie"}};
        cases.push_back({"plain", p, 0});
    }
    {
        FixturePage p;  // shown 792 x 612, the line runs downward at x 650
        p.rotate = 90;
        p.lines = {{300, 650, 14, "Alpha Bravo Charlie"}};
        cases.push_back({"rotate90", p, 180});
    }
    {
        FixturePage p;  // MediaBox not at the origin
        p.media = {100, 200, 712, 992};
        p.lines = {{160, 912, 14, "Alpha Bravo Charlie"}};
        cases.push_back({"media_offset", p, 360});
    }
    {
        FixturePage p;  // crop box and /Rotate 270: shown 700 x 600
        p.media = {0, 0, 700, 800};
        p.crop = test::Box{50, 50, 650, 750};
        p.rotate = 270;
        p.lines = {{200, 100, 14, "Alpha Bravo Charlie"}};
        cases.push_back({"crop_rotate270", p, 180});
    }
    return cases;
}

using namespace savetest::colours;

Annotation shape(const std::string& kind, double x, double y, double w, double h, const char* color,
                 bool filled, double rotation = 0, int thickness = 2) {
    AnnotationOverrides o;
    o.width = w;
    o.height = h;
    o.color = color;
    o.filled = filled;
    o.rotation = rotation;
    o.thickness = thickness;
    return create_shape_annotation(0, kind, x, y, o);
}

Annotation text(const std::string& s, double x, double y, int size, const char* font, const char* color) {
    AnnotationOverrides o;
    o.text = s;
    o.fontsize = size;
    o.font = font;
    o.color = color;
    return create_text_annotation(0, x, y, o);
}

class SavePipelineTest : public ::testing::TestWithParam<PageCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(SavePipelineTest, EverythingLandsWhereItWasShown) {
    const PageCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QByteArray original = test::make_pdf({c.page});
    const auto bravo = savetest::word_box(original, 0, "Bravo");
    ASSERT_TRUE(bravo.has_value());
    const pdf::Rect b = *bravo;

    const QString picture = savetest::write_picture(dir.path(), "navy.png", {200, 100}, NAVY);
    ASSERT_FALSE(picture.isEmpty());

    AnnotationList list;
    AnnotationOverrides co;
    co.width = b.width() + 2;
    co.height = b.height() + 2;
    co.rotation = c.censor_rotation;
    list.push_back(create_censure_annotation(0, b.x0 - 1, b.y0 - 1, co));
    // Over the censor box's top-left corner: drawn after the redaction, so it stays.
    list.push_back(text("Yankee", b.x0 + 1, b.y0 - 6, 8, "helv", "#FFFF00"));
    list.push_back(shape("rectangle", 100, 120, 100, 50, "#FF0000", true));
    list.push_back(shape("rectangle", 300, 120, 100, 50, "#00C800", true, 90));
    list.push_back(shape("rectangle", 450, 120, 100, 100, "#FF8C00", false, 0, 4));
    list.push_back(text("Zulu", 60, 250, 24, "helvb", "#0000FF"));
    list.push_back(shape("circle", 300, 250, 120, 60, "#FF00FF", true, 90));
    list.push_back(shape("line", 60, 380, 200, 0, "#804000", false, 0, 6));
    list.push_back(shape("triangle", 300, 350, 100, 80, "#00FFFF", true));
    list.push_back(create_image_annotation(0, 100, 450, picture.toStdString(), 100, 50));

    const QByteArray saved = build_saved_pdf(original, list, SaveSettings{});
    const QString out = QDir(dir.path()).filePath("out.pdf");
    ASSERT_TRUE(test::write_file(out, saved));

    EXPECT_TRUE(test::qpdf_clean(out));
    const QString txt = test::pdftotext(out);
    EXPECT_FALSE(txt.contains("Bravo")) << txt.toStdString();
    EXPECT_TRUE(txt.contains("Alpha")) << txt.toStdString();
    EXPECT_TRUE(txt.contains("Charlie")) << txt.toStdString();
    EXPECT_TRUE(txt.contains("Yankee")) << txt.toStdString();
    EXPECT_TRUE(txt.contains("Zulu")) << txt.toStdString();
    const QString fonts = test::pdffonts(out);
    EXPECT_TRUE(fonts.contains("Helvetica-Bold")) << fonts.toStdString();

    const QImage img = test::pdftoppm_page(out, 0, 72);
    ASSERT_FALSE(img.isNull());
    const QSizeF shown = test::shown_size(c.page);
    EXPECT_NEAR(img.width(), shown.width(), 1);
    EXPECT_NEAR(img.height(), shown.height(), 1);

    // Black box where the word was, over its unturned rectangle: the point
    // near one end of the long side lies outside any turned version of it.
    EXPECT_TRUE(colour_at(img, b.x0 + 0.75 * b.width(), b.y0 + 0.75 * b.height(), BLACK));
    if (b.width() > b.height())
        EXPECT_TRUE(colour_at(img, b.x0 + 2, (b.y0 + b.y1) / 2, BLACK));
    else
        EXPECT_TRUE(colour_at(img, (b.x0 + b.x1) / 2, b.y0 + 3, BLACK));

    // Filled rectangle.
    EXPECT_TRUE(colour_at(img, 150, 145, RED));
    EXPECT_TRUE(colour_at(img, 105, 125, RED));
    EXPECT_FALSE(colour_at(img, 95, 145, RED));
    EXPECT_FALSE(colour_at(img, 150, 175, RED));
    // Turned by 90 degrees about its centre (350, 145): x 325..375, y 95..195.
    EXPECT_TRUE(colour_at(img, 350, 105, GREEN));
    EXPECT_TRUE(colour_at(img, 350, 185, GREEN));
    EXPECT_FALSE(colour_at(img, 310, 145, GREEN));
    EXPECT_FALSE(colour_at(img, 390, 145, GREEN));
    // Outline only.
    EXPECT_TRUE(colour_at(img, 450, 170, ORANGE));
    EXPECT_TRUE(colour_at(img, 500, 220, ORANGE));
    EXPECT_TRUE(colour_at(img, 500, 170, WHITE));
    // Text: left edge at x 60 (plus the H's side bearing), baseline 0.85 x size below y.
    const QRect zulu = test::colour_bounds(img.copy(0, 230, 300, 60), BLUE);
    ASSERT_FALSE(zulu.isEmpty());
    EXPECT_NEAR(zulu.left(), 61, 2.5);
    EXPECT_NEAR(230 + zulu.bottom() + 1, 250 + 0.85 * 24, 1.5);
    // Ellipse 120 x 60 unturned whatever its rotation.
    EXPECT_TRUE(colour_at(img, 360, 280, MAGENTA));
    EXPECT_TRUE(colour_at(img, 310, 280, MAGENTA));
    EXPECT_FALSE(colour_at(img, 360, 240, MAGENTA));
    EXPECT_FALSE(colour_at(img, 303, 253, MAGENTA));
    // Line 6 units wide.
    EXPECT_TRUE(colour_at(img, 160, 380, BROWN));
    EXPECT_FALSE(colour_at(img, 160, 388, BROWN));
    // Triangle: apex at the top middle, base along the bottom.
    EXPECT_TRUE(colour_at(img, 350, 415, CYAN));
    EXPECT_FALSE(colour_at(img, 305, 355, CYAN));
    // Picture of the same proportions fills its rectangle.
    EXPECT_TRUE(colour_at(img, 150, 475, NAVY, 1.0, 40));
    EXPECT_TRUE(colour_at(img, 104, 454, NAVY, 1.0, 40));
    EXPECT_FALSE(colour_at(img, 95, 475, NAVY, 1.0, 40));
    EXPECT_FALSE(colour_at(img, 150, 505, NAVY, 1.0, 40));
}

INSTANTIATE_TEST_SUITE_P(PageKinds, SavePipelineTest, ::testing::ValuesIn(page_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SavePipeline, SpecExampleRotatedRectangleIsTheTurnedPolygon) {
    // A filled rectangle at (100, 100), 100 x 50, rotation 90 becomes the
    // polygon (175, 75), (175, 175), (125, 175), (125, 75).
    QTemporaryDir dir;
    const QByteArray original = test::make_pdf({FixturePage{}});
    AnnotationList list{shape("rectangle", 100, 100, 100, 50, "#FF0000", true, 90, 0)};
    const QString out = QDir(dir.path()).filePath("out.pdf");
    ASSERT_TRUE(test::write_file(out, build_saved_pdf(original, list, SaveSettings{})));
    const QImage img = test::pdftoppm_page(out, 0, 144);
    ASSERT_FALSE(img.isNull());
    const QRect red = test::colour_bounds(img, RED);
    EXPECT_NEAR(red.left() / 2.0, 125, 1);
    EXPECT_NEAR((red.right() + 1) / 2.0, 175, 1);
    EXPECT_NEAR(red.top() / 2.0, 75, 1);
    EXPECT_NEAR((red.bottom() + 1) / 2.0, 175, 1);
}

TEST(SavePipeline, StreamsAreCompressedWhateverTheImageSetting) {
    // Content is always compressed; the picture only when image compression
    // is on.
    test::FixtureOptions opt;
    opt.shared_image_side = 300;
    opt.image_noise = false;  // flat colour: compresses to almost nothing
    FixturePage page;
    page.lines = {{60, 700, 12, std::string(2000, 'x')}};
    const QByteArray original = test::make_pdf({page}, opt);
    ASSERT_GT(original.size(), 270000);

    for (const bool images : {true, false}) {
        SCOPED_TRACE(images);
        SaveSettings settings;
        settings.compress_images = images;
        const QByteArray saved = build_saved_pdf(original, {}, settings);
        if (images)
            EXPECT_LT(saved.size(), 20000);
        else
            EXPECT_GT(saved.size(), 270000);
        EXPECT_FALSE(saved.contains(QByteArray(200, 'x')));
        EXPECT_TRUE(savetest::word_box(saved, 0, std::string(2000, 'x')).has_value());
    }
}

TEST(SavePipeline, OnlyExistingPagesAreDrawnAndTheOriginalIsUntouched) {
    const QByteArray original = test::make_pdf({FixturePage{}, FixturePage{}});
    const QByteArray copy = original;
    AnnotationList list{text("Onpage", 50, 50, 20, "helv", "#000000")};
    Annotation stray = text("Nowhere", 50, 50, 20, "helv", "#000000");
    stray.page = 7;
    list.push_back(stray);
    Annotation second = text("Second", 50, 90, 20, "tiro", "#000000");
    second.page = 1;
    list.push_back(second);

    const QByteArray saved = build_saved_pdf(original, list, SaveSettings{});
    EXPECT_EQ(original, copy);
    QTemporaryDir dir;
    const QString out = QDir(dir.path()).filePath("out.pdf");
    ASSERT_TRUE(test::write_file(out, saved));
    const QString txt = test::pdftotext(out);
    EXPECT_TRUE(txt.contains("Onpage"));
    EXPECT_TRUE(txt.contains("Second"));
    EXPECT_FALSE(txt.contains("Nowhere"));
    EXPECT_TRUE(test::pdffonts(out).contains("Times-Roman"));
    // Each text on its own page.
    EXPECT_TRUE(savetest::word_box(saved, 0, "Onpage"));
    EXPECT_TRUE(savetest::word_box(saved, 1, "Second"));
    EXPECT_FALSE(savetest::word_box(saved, 1, "Onpage"));
}

// The engine's resource store is shared by every open document. Rendering a
// slide puts its shading in the store; redacting a second document read from
// the same bytes then compares that shading's key with the second document's.
// An older engine resolved the other document's object numbers in the first
// one's cross-reference table, growing a table of an incrementally updated
// file out of bounds: heap corruption on ordinary LaTeX slides.
TEST(SavePipeline, RedactingSlidesAfterTheViewRenderedThemKeepsTheRestIntact) {
    const QByteArray original = test::make_slides_pdf(4);
    const EditorDocument view = EditorDocument::from_bytes(original);
    for (int p = 0; p < view.page_count(); ++p)
        ASSERT_FALSE(view.render(p, 1.0).image.isNull());

    const std::optional<pdf::Rect> secret = savetest::word_box(original, 1, "secret");
    ASSERT_TRUE(secret);
    AnnotationList list;
    for (int page : {0, 1, 3}) {
        Annotation box = shape("rectangle", secret->x0 - 1, secret->y0 - 1,
                               secret->width() + 2, secret->height() + 2, "#000000", true);
        box.page = page;
        box.is_redaction = true;
        list.push_back(box);
    }
    const QByteArray saved = build_saved_pdf(original, list, SaveSettings{});

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("slides.pdf");
    ASSERT_TRUE(test::write_file(path, saved));
    EXPECT_TRUE(test::qpdf_clean(path));
    const QString text = test::pdftotext(path);
    EXPECT_EQ(savetest::count_of(text, "secret"), 1) << "only page 3 keeps its word";
    for (const char* slide : {"Slide 1", "Slide 2", "Slide 3", "Slide 4"})
        EXPECT_TRUE(text.contains(slide)) << slide;
    // The view document still renders after the save.
    EXPECT_FALSE(view.render(0, 1.0).image.isNull());
}

// A censor box turned on screen hides a turned area: the save must remove
// what lies under that area (and paint it black), not under the unturned
// rectangle, which would keep covered words and destroy visible ones.
TEST(SavePipeline, TurnedCensorBoxRemovesWhatTheScreenShowsBlack) {
    // Box 150 x 20 centred on (300, 400) in page units. Unturned it spans
    // x 225..375, y 390..410; turned a quarter it spans x 290..310, y 325..475.
    FixturePage page;
    page.lines = {{292, 792 - 404, 10, "SSN"},   // under the box however it turns
                  {228, 792 - 404, 10, "Wide"},  // under the unturned box only
                  {293, 792 - 340, 10, "Tall"},  // under the quarter-turned box only
                  {60, 792 - 700, 10, "Far"}};   // under nothing
    const QByteArray original = test::make_pdf({page});
    struct Case {
        double rotation;
        std::vector<const char*> gone, kept;
        std::vector<QPointF> black, not_black;  // page units
    };
    const Case cases[] = {
        {90, {"SSN", "Tall"}, {"Wide", "Far"}, {{300, 400}, {300, 330}}, {{230, 400}, {370, 400}}},
        {270, {"SSN", "Tall"}, {"Wide", "Far"}, {{300, 470}}, {{230, 400}}},
        {30, {"SSN"}, {"Tall", "Far"}, {{300, 400}, {360, 434}}, {{360, 366}}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        AnnotationOverrides o;
        o.width = 150;
        o.height = 20;
        o.rotation = c.rotation;
        AnnotationList list{create_censure_annotation(0, 225, 390, o)};
        const QString out = QDir(dir.path()).filePath(QStringLiteral("turned-%1.pdf").arg(c.rotation));
        ASSERT_TRUE(test::write_file(out, build_saved_pdf(original, list, SaveSettings{})));
        EXPECT_TRUE(test::qpdf_clean(out));
        const QString text = test::pdftotext(out);
        for (const char* w : c.gone)
            EXPECT_FALSE(text.contains(QString::fromUtf8(w))) << w << " survived under the box";
        for (const char* w : c.kept)
            EXPECT_TRUE(text.contains(QString::fromUtf8(w))) << w << " was removed though visible";
        const QImage shown = test::pdftoppm_page(out, 0);
        ASSERT_FALSE(shown.isNull());
        for (const QPointF& p : c.black)
            EXPECT_TRUE(colour_at(shown, p.x(), p.y(), QColor(0, 0, 0))) << p.x() << "," << p.y();
        for (const QPointF& p : c.not_black)
            EXPECT_FALSE(colour_at(shown, p.x(), p.y(), QColor(0, 0, 0))) << p.x() << "," << p.y();
    }
}

// A raw PDF from numbered objects, with the cross-reference table naming
// object n at the offset of the n-th text (whatever number it carries).
QByteArray raw_pdf(const std::vector<std::string>& objects) {
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::fromStdString(o) + "\n";
    }
    const qsizetype xref = pdf.size();
    const QByteArray size = QByteArray::number(static_cast<int>(offsets.size() + 1));
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Damaged page trees. page_lost_on_save.pdf (found by the fuzzer) shows
// one page, but its content stream carries the page's object number and the
// file ends in a broken encryption dictionary: the repair that the save sets
// off leaves the tree without its page. The user saw that page, so the save
// fails rather than write an empty document. A tree that claims more pages
// than it holds loses nothing that loads, and saves.
TEST(SavePipeline, ASaveThatWouldLoseAPageFails) {
    const AnnotationList list{create_censure_annotation(0, 10, 10), create_text_annotation(0, 60, 60)};
    const QByteArray damaged = test::read_file(QStringLiteral(KORVANE_TEST_DATA_DIR "/page_lost_on_save.pdf"));
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_NO_THROW((void)pdf::Document::open_bytes(damaged).load_page(0));
    try {
        (void)build_saved_pdf(damaged, list, SaveSettings{});
        ADD_FAILURE() << "saved without its page";
    } catch (const pdf::PdfError& e) {
        EXPECT_NE(std::string(e.what()).find("would lose pages"), std::string::npos) << e.what();
    }

    const QByteArray claims_three = raw_pdf({
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj",
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 3 >> endobj",
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj",
        "4 0 obj << /Length 38 >>\nstream\nBT /F1 12 Tf 72 700 Td (Hi) Tj ET\nendstream\nendobj",
    });
    const QByteArray saved = build_saved_pdf(claims_three, list, SaveSettings{});
    EXPECT_EQ(pdf::Document::open_bytes(saved).page_count(), 1);
}

// A page object damaged the way some outside files are (its resources and
// contents null, missing, or of the wrong kind) shows empty; the user's
// objects on it, and on its neighbour, are written and the save passes its
// own check, instead of failing at the end with the engine's "not a dict".
TEST(SavePipeline, ObjectsOnADamagedPageObjectAreSaved) {
    using test::PageDamage;
    for (const PageDamage damage : {PageDamage::NullEntries, PageDamage::MissingObjects, PageDamage::WrongKinds}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const QByteArray original = test::make_damaged_page_pdf(damage);
        ASSERT_EQ(pdf::Document::open_bytes(original).page_count(), 2);
        AnnotationOverrides o;
        o.text = "Written";
        AnnotationOverrides box;
        box.width = 80;
        box.height = 20;
        const AnnotationList list{create_text_annotation(1, 40, 40, o), create_censure_annotation(1, 40, 150, box),
                                  create_censure_annotation(0, 15, 85, box)};
        QByteArray saved;
        ASSERT_NO_THROW(saved = build_saved_pdf(original, list, SaveSettings{}));
        QTemporaryDir dir;
        const QString out = QDir(dir.path()).filePath("out.pdf");
        ASSERT_TRUE(test::write_file(out, saved));
        EXPECT_TRUE(test::qpdf_clean(out));
        const QString text = test::pdftotext(out);
        EXPECT_TRUE(text.contains("Written")) << text.toStdString();
        EXPECT_FALSE(text.contains("Page one")) << "the box on the first page did its work";
    }
}

// Boxes laid over one another (a search's box inside a swept line, two
// sweeps that cross): each black the redaction paints lies under another
// box too, and is not taken for something left there.
TEST(SavePipeline, BoxesInsideAndAcrossOtherBoxesSave) {
    test::FixturePage page;
    page.lines = {{60, 712, 14, "Alpha Bravo Charlie Delta"}, {60, 600, 14, "Echo Foxtrot Golf"}};
    const QByteArray original = test::make_pdf({page});
    auto box = [](double x, double y, double w, double h) {
        AnnotationOverrides o;
        o.width = w;
        o.height = h;
        return create_censure_annotation(0, x, y, o);
    };
    // Line one (top at about 66): a box over the whole line and one over
    // "Bravo" inside it. Line two (top at about 178): two crossing boxes.
    const AnnotationList list{box(55, 62, 200, 22), box(100, 66, 40, 16), box(55, 174, 60, 22),
                              box(90, 170, 51, 30)};
    QByteArray saved;
    ASSERT_NO_THROW(saved = build_saved_pdf(original, list, SaveSettings{}));
    QTemporaryDir dir;
    const QString out = QDir(dir.path()).filePath("out.pdf");
    ASSERT_TRUE(test::write_file(out, saved));
    const QString text = test::pdftotext(out);
    for (const char* gone : {"Alpha", "Bravo", "Charlie", "Echo", "Foxtrot"})
        EXPECT_FALSE(text.contains(gone)) << gone;
    EXPECT_TRUE(text.contains("Golf"));
}

// A censored page is proven alone while the save goes on; drawing on a later
// page in the same embedded font changes that font before the write, so the
// written page is no longer the page proven and is compared there again: the
// save still succeeds, with the box's word gone and both texts shown.
TEST(SavePipeline, ACensoredPageChangedAfterItsProofIsProvenInTheWrittenFile) {
    test::FixturePage first, second;
    first.lines = {{60, 712, 14, "Alpha Bravo Charlie"}};
    second.lines = {{60, 712, 14, "Delta Echo"}};
    const QByteArray original = test::make_pdf({first, second});
    AnnotationOverrides o;
    o.width = 40;  // over "Bravo"
    o.height = 16;
    AnnotationList list{create_censure_annotation(0, 100, 66, o), text("Ωmega", 60, 300, 14, "helv", "#000000")};
    Annotation later = text("Жук", 60, 300, 14, "helv", "#000000");
    later.page = 1;
    list.push_back(later);
    QByteArray saved;
    ASSERT_NO_THROW(saved = build_saved_pdf(original, list, SaveSettings{}));
    QTemporaryDir dir;
    const QString out = QDir(dir.path()).filePath("out.pdf");
    ASSERT_TRUE(test::write_file(out, saved));
    const QStringList pages = test::pdftotext(out).split(QChar('\f'));
    ASSERT_GE(pages.size(), 2);
    const QString &page1 = pages[0], &page2 = pages[1];
    EXPECT_FALSE(page1.contains("Bravo")) << page1.toStdString();
    for (const char* kept : {"Alpha", "Charlie", "Ωmega"})
        EXPECT_TRUE(page1.contains(QString::fromUtf8(kept))) << kept;
    EXPECT_TRUE(page2.contains(QString::fromUtf8("Жук"))) << page2.toStdString();
}

TEST(SavePipeline, FailuresAreThrown) {
    const QByteArray original = test::make_pdf({FixturePage{}});
    AnnotationList bad_colour{shape("rectangle", 10, 10, 10, 10, "#12", true)};
    EXPECT_THROW(build_saved_pdf(original, bad_colour, SaveSettings{}), ColorError);
    EXPECT_THROW(build_saved_pdf(test::make_not_a_pdf(), {}, SaveSettings{}), pdf::PdfError);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A document past the size kept in memory is read from a private copy: the
// Editor's document does not hold the file, and what it shows and saves is
// the file as it was opened, even once another program has rewritten it in
// place; the censored word is gone from the written file.
TEST(SavePipeline, ALargeDocumentIsSavedFromThePrivateCopyOfWhatWasOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    test::FixturePage page;
    page.lines = {{72, 700, 20, "Keep Secret"}};
    test::FixtureOptions large;
    large.shared_image_side = 4800;  // 69 MB, stored raw
    large.image_noise = false;
    const QByteArray bytes = test::make_pdf({page}, large);
    ASSERT_GT(bytes.size(), pdf::Source::kSpillOver);
    const QString path = dir.filePath(QStringLiteral("large.pdf"));
    ASSERT_TRUE(test::write_file(path, bytes));

    const EditorDocument doc = EditorDocument::from_file(path);
    EXPECT_FALSE(doc.original().in_memory());
    EXPECT_EQ(doc.original().size(), bytes.size());
    {
        QFile f(path);  // another program writes over the file in place
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray other = test::make_text_pdf({{72, 700, 20, "Other"}});
        ASSERT_EQ(f.write(other), other.size());
        ASSERT_TRUE(f.resize(other.size()));
    }
    const std::vector<pdf::Word>& words = doc.words(0);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].text, "Secret");

    AnnotationOverrides box;
    box.width = words[1].box.width() + 4;
    box.height = words[1].box.height() + 4;
    const AnnotationList list{create_censure_annotation(0, words[1].box.x0 - 2, words[1].box.y0 - 2, box)};
    const QByteArray saved = build_saved_pdf(doc.original(), list, SaveSettings{});
    const QString out = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(test::write_file(out, saved));
    const QString text = test::pdftotext(out);
    EXPECT_TRUE(text.contains(QStringLiteral("Keep"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Secret"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Other"))) << text.toStdString();
    qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace korvane
