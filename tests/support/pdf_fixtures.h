#pragma once
// PDF fixtures for tests, written from plain PDF syntax (a correct xref
// table, no compression) without going through the PDF engine, plus small
// wrappers around independent readers (poppler's pdftotext and pdftoppm,
// qpdf) to check what our code wrote.
//
// Coordinates of FixturePage are the page's own PDF space (y up, origin at
// the MediaBox's lower-left corner as the file says). to_page_space() tells
// where such a point shows up in page units (visible top-left origin, y down,
// after the crop box and /Rotate), the way our engine adapter reports pages.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One line of Helvetica (WinAnsi) text, baseline starting at (x, y).
struct FixtureText {
    double x = 0;
    double y = 0;
    double size = 12;
    std::string text;  // Latin-1 range only
};

struct FixturePage {
    Box media{0, 0, 612, 792};
    std::optional<Box> crop;
    int rotate = 0;  // written as /Rotate when not 0
    // Raw operators put before the text and left as they are, e.g. an
    // unbalanced "2 0 0 2 0 0 cm".
    std::string prefix;
    std::vector<FixtureText> lines;
    // The lines go into a form XObject (/Fm1) that the page draws, instead of
    // the page's own content stream.
    bool text_in_form = false;
    // The page's /Contents names an object the file does not hold: numbers
    // just past the end of the cross-reference table, the first ones the
    // engine gives new objects (as truncated downloads have). Readers show
    // such a page empty.
    bool contents_missing = false;
};

struct FixtureOptions {
    // When > 0, one RGB noise image of side x side pixels, uncompressed, sits
    // in the resources all pages share and is drawn on every page at
    // (0, 0)-(100, 100) of its PDF space. Its stream is side*side*3 bytes.
    int shared_image_side = 0;
    bool image_noise = true;  // false: one flat colour, which compresses to almost nothing
    unsigned seed = 1;
    // The shared resources sit on the page tree's root and are inherited;
    // pages without a form then have no /Resources of their own.
    bool inherited_resources = false;
    // When > 0, the pages hang from intermediate /Pages nodes of this many
    // kids each (a two-level tree) instead of from the root directly.
    int tree_fanout = 0;
};

// A complete PDF with these pages; all pages share one resource dictionary
// (font /F1, image /Im1 when asked).
QByteArray make_pdf(const std::vector<FixturePage>& pages, const FixtureOptions& options = {});
// Convenience: one 612 x 792 page with these lines.
QByteArray make_text_pdf(const std::vector<FixtureText>& lines);

// Slides as LaTeX's beamer makes them: each page draws a form XObject whose
// resources hold a direct (not indirect) axial shading, painted behind a line
// of text ("Slide <n> secret"), and the file ends with an incremental update
// (a second cross-reference section that rewrites the first page), as files
// edited after they were made do.
QByteArray make_slides_pdf(int pages);

// One 612 x 792 page with something to censor in every kind of place, and
// the word "Zorglub" hidden in the document's other places.
// On the page (targets, page units): "Zorglub", "Al" and "Visible" as text
// (Helvetica 14; "Visible" is printed a second time, away from the boxes,
// beside "Outside"), "Formword" in a form XObject, "Ocrword" as invisible
// (3 Tr) text, a 4 x 4 red picture whose left half is a target, a blue
// filled square, a sticky note ("Secret note text"), a link
// (http://example.com/leak) and a text field valued "Fieldvalue".
// Outside the boxes: a green line crossing the drawing's box edge, and a
// note "About Ocrword".
// Elsewhere: /Info Title "Report on Zorglub" (Subject "Visible things",
// Author "Someone"), XMP dc:title "Zorglub", bookmark "Chapter Zorglub",
// page label prefix "Zorglub-", attached file "zorglub.txt", a structure
// element's /Alt "Picture of Zorglub", and the marked-content /ActualText
// "Zorglub" around the printed word.
struct CensorFixture {
    QByteArray pdf;
    std::vector<std::pair<std::string, Box>> targets;  // what each box covers
};
CensorFixture make_censor_fixture_pdf();

// A small PDF whose page tree says other than it holds: held pages (each
// with one line of text "Page <n>") under a root whose /Count is claimed,
// with the first page listed a second time at the end, and the root among
// its own kids, when asked.
struct LyingTree {
    int held = 1;
    long long claimed = 1;
    bool first_page_twice = false;
    bool root_in_its_own_kids = false;
};
QByteArray make_lying_page_tree_pdf(const LyingTree& tree);

// A two-page PDF whose second page object is damaged the way some outside
// files are: the first page has one line "Page one"; the second's
// /Resources and /Contents are what `damage` says. The engine shows that
// page empty.
enum class PageDamage {
    NullEntries,     // /Resources null /Contents null
    MissingObjects,  // both refer to objects the file does not hold
    WrongKinds,      // /Resources 7 /Contents /Nothing
};
QByteArray make_damaged_page_pdf(PageDamage damage);

// A valid PDF whose page tree is empty (/Count 0).
QByteArray make_zero_page_pdf();
// The first part of a one-page PDF cut inside its first object: no xref,
// no trailer, no complete object.
QByteArray make_truncated_pdf();
// Plain text that is not a PDF.
QByteArray make_not_a_pdf();
// A copy of source encrypted by qpdf (AES-256) with a user password, made in
// work_dir. Empty when qpdf is missing or fails.
QByteArray make_encrypted_pdf(const QByteArray& source, const QString& work_dir,
                              const QString& user_password = QStringLiteral("secret"));

// Where a point of the page's PDF space appears in page units.
QPointF to_page_space(const FixturePage& page, double x, double y);
// The page's visible size in page units (crop box, then /Rotate).
QSizeF shown_size(const FixturePage& page);

bool write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);

// External tools.
struct ToolResult {
    bool started = false;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};
ToolResult run_tool(const QString& program, const QStringList& args);

// Text of the whole file by pdftotext (raw order); empty on failure.
QString pdftotext(const QString& pdf_path);
// qpdf --check; exit code 0 means clean, 3 means warnings only, 2 errors.
ToolResult qpdf_check(const QString& pdf_path);
// Success only for exit code 0: files we write must not even draw warnings.
::testing::AssertionResult qpdf_clean(const QString& pdf_path);
// pdffonts' table of the fonts the file uses; empty on failure.
QString pdffonts(const QString& pdf_path);
// One page (index from 0) rendered by pdftoppm at dpi (72: one pixel per
// point), showing its crop box as viewers do; null image on failure.
QImage pdftoppm_page(const QString& pdf_path, int page_index, int dpi = 72);

// Bounding box of the pixels within tolerance (per channel) of colour;
// empty when there are none.
QRect colour_bounds(const QImage& image, QColor colour, int tolerance = 60);
bool is_colour(QRgb pixel, QColor colour, int tolerance = 60);

}  // namespace korvane::test
