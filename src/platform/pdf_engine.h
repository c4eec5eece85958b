#pragma once
// The one door to the PDF engine. Nothing outside src/platform includes MuPDF.
//
// Units: page space as the engine reports it after /Rotate and the crop box:
// points, origin at the visible top-left corner, y downward. Everything drawn
// into a page goes through the inverse page transform, so it lands where the
// page shows it, rotated pages included.
//
// Threading: any thread may call the engine; each one gets its own engine
// context on its first call (see pdf_context.cpp), and every context shares
// the capped allocator, the resource store and the glyph cache. A Document,
// the Pages loaded from it and the jobs made from them (BandedRender) belong
// to the thread that opened the document: only that thread uses them and
// lets them go. A thread that needs another thread's document opens its own
// from the same bytes (QByteArray is shared read-only). AbortFlag is the one
// object meant to be touched by two threads at once. The free functions at
// the end may be called from any thread.
//
// Errors: every engine failure becomes a PdfError carrying the engine's own
// message; a call stopped through its AbortFlag throws Aborted. Nothing is
// printed. A call that throws leaves its handle usable (a failed render
// leaves the page as it was).
//
// Ownership: Documents and Pages are move-only handles; a Page keeps its
// Document's engine object alive, so a Page may outlive the Document handle
// it came from. A document opened from memory reads the caller's bytes in
// place and keeps a reference to them.

#include "platform/pdf_source.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::pdf {

class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An engine call stopped through its AbortFlag before it finished.
class Aborted : public PdfError {
public:
    using PdfError::PdfError;
};

class Page;

// Lets one thread stop an engine call that another thread has under way. A
// render given the flag checks it between drawing operations and throws
// Aborted soon after request() (within milliseconds, except inside the
// decoding of one picture), and at once when it was requested before the
// call began. A flag is requested once for good.
class AbortFlag {
public:
    AbortFlag();
    ~AbortFlag();
    AbortFlag(const AbortFlag&) = delete;
    AbortFlag& operator=(const AbortFlag&) = delete;

    // Any thread.
    void request();
    bool requested() const;

    struct Impl;  // the engine's side, opaque

private:
    friend class Page;
    std::unique_ptr<Impl> impl_;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

struct Size {
    double width = 0;
    double height = 0;
};

// Colour as three fractions from 0 to 1.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Word {
    Rect box;          // union of the word's character boxes, page units
    std::string text;  // UTF-8
};

// One character as the engine's text reader places it, page units.
struct TextChar {
    char32_t c = 0;   // U+FFFD where the font maps the glyph to no character
    // Corners of the glyph's box as printed: upper-left, upper-right,
    // lower-right, lower-left of the upright glyph (turned with the text).
    Point quad[4];
    Point origin;     // start of the glyph on its baseline
    double size = 0;  // font size
};

// Characters in reading order along one baseline, spaces the engine infers
// from gaps included.
struct TextLine {
    std::vector<TextChar> chars;
};

// A page's text as lines (the engine's blocks in order, each block's lines
// in order), with how much of it maps to Unicode.
struct PageText {
    std::vector<TextLine> lines;
    int characters = 0;  // characters other than white space
    int unmapped = 0;    // of those, the ones read as U+FFFD
    // False when more than half of the page's characters have no Unicode
    // mapping: its text cannot be searched. A page without any text (a
    // scan) counts as usable: there is nothing to miss in its text.
    bool usable() const { return unmapped * 2 <= characters; }
};

// compress deflates every stream not yet compressed except pictures;
// compress_images deflates pictures, whatever compress says. Streams already
// compressed are copied as they are.
struct SaveOptions {
    // 1 drops unreferenced objects, 2 also renumbers them compactly, 3 and 4
    // also merge duplicate objects and streams (by pairwise comparison: on
    // documents of thousands of objects this takes minutes).
    int garbage = 4;
    bool compress = true;        // content streams
    bool compress_images = true; // image streams as well
    // Merges objects that are the same (dictionary and stream data) by
    // hashing them, in time linear in the document: what levels 3 and 4 do,
    // without their cost. Page-tree objects are never merged.
    bool merge_duplicates = false;
};

// How the program writes a whole document: unused objects dropped, the rest
// renumbered compactly, duplicates merged by hashing, streams compressed;
// pictures recompressed only when asked. Linear in the document's size.
inline SaveOptions complete_write(bool compress_images) {
    SaveOptions options;
    options.garbage = 2;
    options.compress = true;
    options.compress_images = compress_images;
    options.merge_duplicates = true;
    return options;
}

// Largest number of pixels one render may produce. A page whose render at the
// requested zoom would exceed it is rendered at the largest zoom that fits
// (RenderedPage::capped tells).
inline constexpr long long kMaxRenderPixels = 40'000'000;

struct RenderedPage {
    // Opaque page image, Format_RGB32; its pixels were written by the engine
    // straight into the image's own buffer (no conversion copy).
    QImage image;
    // The size the page should be shown at: page size x requested zoom,
    // rounded up. Equals image.size() unless the render was capped.
    int width = 0;
    int height = 0;
    bool capped = false;
};

// What still lies under a redacted area of a page.
struct Leftovers {
    std::string text;     // characters (UTF-8) whose box overlaps the area
    int pictures = 0;     // pictures with unblanked pixels wholly inside the area
    int drawings = 0;     // vector drawings lying wholly inside the area, other than its black
    int annotations = 0;  // annotations and form fields over the area
    bool empty() const { return text.empty() && pictures == 0 && drawings == 0 && annotations == 0; }
};

// What Document::scrub_words changed, by place.
struct ScrubReport {
    bool title = false;   // the document's title
    int metadata = 0;     // other document information entries, XMP metadata
    int bookmarks = 0;
    int labels = 0;       // page labels
    int annotations = 0;  // notes, links and other annotations
    int fields = 0;       // form fields
    int files = 0;        // attached files
    int structure = 0;    // elements of a tagged file's structure (alternate and replacement text)
    bool empty() const {
        return !title && metadata == 0 && bookmarks == 0 && labels == 0 && annotations == 0 && fields == 0 &&
               files == 0 && structure == 0;
    }
};

// Three bytes per pixel, rows top to bottom, no padding.
struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> samples;
};

// What a page's content holds, for telling a scanned page from one with
// text (see Page::summarise_content).
struct ContentSummary {
    int characters = 0;           // drawn characters other than spaces, invisible ones included
    int unmapped_characters = 0;  // of those, the ones without a Unicode mapping
    // Share of the page (0 to 1) that pictures of at least kTextPictureSide
    // pixels each way cover, on a grid of a hundredth of the page each way.
    double picture_coverage = 0;
    Rect picture_bounds;          // union of those pictures' boxes, within the page
    int pictures = 0;             // pictures counted
    int small_pictures = 0;       // pictures too small to hold text, not counted
    // Characters that can be read as text: a page with none and a picture
    // over most of it is a scan.
    int usable_characters() const { return characters - unmapped_characters; }
};

// Smallest side, in pixels, of a picture that can hold a line of text.
inline constexpr int kTextPictureSide = 16;

// Part of a page in grey, one byte a pixel (0 black, 255 white), rows top
// to bottom, no padding. Pixel (px, py) covers page units from
// origin + (px, py) / zoom to origin + (px + 1, py + 1) / zoom.
struct GreyPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> samples;
    double zoom = 0;  // pixels per page unit, as rendered
    Point origin;     // page point at the first pixel's top-left corner
};

class Document;

// A page as it stood before a save changed it: the words its censor boxes
// take away (as Page::words_under), and what its content drew, for
// WrittenCheck to compare the written page with. Cheap to copy (shared).
class PageSnapshot {
public:
    const std::vector<std::string>& words_under() const;

private:
    friend class Page;
    friend class WrittenCheck;
    struct Impl;
    explicit PageSnapshot(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

class Page {
public:
    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page();

    int index() const;
    Size size() const;

    // Render for display. Throws PdfError on engine failure, Aborted when
    // abort (may be null) is requested before the page is complete.
    RenderedPage render(double zoom, long long max_pixels = kMaxRenderPixels,
                        const AbortFlag* abort = nullptr) const;
    // Render as packed RGB (3 bytes a pixel), the engine's own layout. A
    // render past kMaxRenderPixels is refused (PdfError), not capped.
    RgbPixels render_rgb(double zoom) const;

    // Words split on white space; each box is the union of its characters'.
    std::vector<Word> words() const;

    // The page's text line by line, read as words() reads it (same engine
    // options, so boxes agree). Nothing of it is kept by the page: a caller
    // reading many pages holds one page's text at a time.
    PageText text_lines() const;

    // Reads the page's content (not its annotations) once, without building
    // its text or decoding its pictures.
    ContentSummary summarise_content() const;
    // The page's content (not its annotations) within area, on white, at
    // zoom or at the largest zoom whose render holds at most max_pixels
    // (GreyPixels::zoom tells). pictures_only leaves out text, drawings and
    // shadings, except inside soft masks. An area outside the page gives an
    // empty result (no pixel). Throws PdfError on engine failure.
    GreyPixels render_grey(const Rect& area, double zoom, long long max_pixels,
                           bool pictures_only = false) const;

    // Redaction: mark, then apply all marks of the page at once. Applying
    // removes the text under every mark (each character whose glyph's middle
    // is under it: half way along its advance, 0.3 em above its baseline;
    // neighbours whose letters merely reach in stay), blanks the
    // pixels of pictures under it, and paints each mark's area black; text
    // beside the marks stays where it was. Without marks it does nothing.
    void add_redaction(const Rect& r);
    // A mark over a turned rectangle: its four corners in page units, in
    // order around it (as shown: top-left, top-right, bottom-right,
    // bottom-left before turning). Text and picture pixels under the
    // quadrilateral go, and the quadrilateral itself is painted black.
    void add_redaction(std::span<const Point> quad);
    // Applying also removes the drawings lying wholly under a mark, and the
    // annotations and form fields over a mark (with their pop-ups; a form
    // field leaves the document's form too).
    void apply_redactions();

    // Words with a character under one of the quadrilaterals (corners as
    // for add_redaction; the middle of the character's glyph inside, as
    // redaction judges it), each once, in reading order: what marks there
    // take away, read before applying them. The page is read once for all.
    std::vector<std::string> words_under(std::span<const std::vector<Point>> quads) const;
    // The page as it stands, read once: the words under the quadrilaterals
    // and what its content draws (see PageSnapshot). Taken before a save
    // changes anything, so that the written page is compared with the
    // original.
    PageSnapshot snapshot(std::span<const std::vector<Point>> quads) const;
    // What is still under each quadrilateral on this page as it stands,
    // read once for all: meant for a page read back from the written file.
    // A character counts as under a quadrilateral when the middle of its
    // glyph is (the point redaction judges it by: half way along its advance,
    // 0.3 em above its baseline). Content added by the drawing calls above is
    // not judged: it was drawn over the marks on purpose. added_mark names
    // the document handle that drew it (Document::added_content_mark); empty,
    // whatever any handle drew is left out.
    std::vector<Leftovers> leftovers_under(std::span<const std::vector<Point>> quads,
                                           const std::string& added_mark = {}) const;

    // Text in one of the 14 standard fonts, named by its PDF base font name
    // ("Helvetica", "Times-Bold", ...). Characters the font's encoding
    // cannot hold are written with an installed font that has them (the one
    // nearest to the standard font), embedded with only the glyphs used.
    // Returns the characters no installed font could draw, each once; they
    // are written as '?'.
    std::u32string insert_text(Point baseline_start, const std::string& utf8_text, double size,
                     const std::string& base_font, Rgb color);

    // Picture from a file, fitted into r with its proportions kept and centred.
    // The file is first checked by Qt's image reader (format, declared size
    // against Qt's allocation limit); a file it refuses throws PdfError.
    void insert_image(const Rect& r, const QString& path);

    // Vector drawing over the existing content. fill absent: stroke only.
    void draw_polyline(std::span<const Point> points, Rgb stroke, std::optional<Rgb> fill,
                       double width);
    void draw_oval(const Rect& r, Rgb stroke, std::optional<Rgb> fill, double width);
    void draw_line(Point a, Point b, Rgb color, double width);

private:
    friend class Document;
    friend class BandedRender;
    friend class WrittenCheck;
    struct Impl;
    explicit Page(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Renders one page for display a few rows at a time, so that a caller on
// the GUI thread can let input run between the bands. The page's content is
// read once, when the job is made (PdfError on failure, as render()); each
// step draws the next rows. The finished image is the one render() gives.
// A job keeps its document's engine object alive; dropping it unfinished
// cancels it.
class BandedRender {
public:
    BandedRender(const Page& page, double zoom, long long max_pixels = kMaxRenderPixels);
    BandedRender(BandedRender&&) noexcept;
    BandedRender& operator=(BandedRender&&) noexcept;
    BandedRender(const BandedRender&) = delete;
    BandedRender& operator=(const BandedRender&) = delete;
    ~BandedRender();

    // Draws the next rows, about band_pixels pixels (at least one row).
    // True once the page is complete. Throws PdfError on engine failure.
    bool step(long long band_pixels);
    bool done() const;
    // The page once done, and the job is spent; an empty page before.
    RenderedPage take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Document {
public:
    // Opening fails (PdfError) for anything that is not a readable PDF, and
    // for a PDF that needs a password. A PDF without pages opens with
    // page_count() 0. open_file reads the whole file into memory and keeps no
    // file open.
    static Document open_file(const QString& path);
    static Document open_bytes(const QByteArray& bytes);
    // Reads the source where it is: in place in memory, or from its private
    // file a piece at a time; the document keeps the source alive.
    static Document open_source(const Source& source);
    static Document create_new();

    Document();  // closed
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    bool is_open() const;
    void close();

    int page_count() const;
    Page load_page(int index) const;
    Size page_size(int index) const;
    // Every page's size, in page order, as page_size() gives it, read from
    // the page tree without loading the pages: cheap for thousands of pages.
    // A page whose size cannot be read gets its predecessor's (or Letter).
    std::vector<Size> page_sizes() const;

    // Takes the words out of the document's places other than page content:
    // document information, XMP metadata, bookmarks, page labels,
    // annotations, form fields, attached files and the structure tree. Matching ignores case;
    // each occurrence becomes a blot ("xxx" in addresses, file names and
    // XMP). A word for which keep(word) is true is left alone; keep is asked
    // once per word, and only for a word found in one of those places.
    ScrubReport scrub_words(const std::vector<std::string>& words,
                            const std::function<bool(const std::string&)>& keep);
    // True when the text of some page contains word, ignoring case.
    bool text_contains(const std::string& word) const;

    // Appends copies of the given pages of source (contents, resources,
    // boxes, rotation; not annotations), sharing resources between them.
    // All or nothing: an index out of range or an engine failure appends none.
    void append_pages(const Document& source, std::span<const int> indices);
    // Turns page index by degrees clockwise (a multiple of 90, either sign)
    // over the rotation it shows now, inherited or its own, written as the
    // page's own /Rotate (0, 90, 180 or 270).
    void turn_page(int index, int degrees);

    // Complete rewrite of the document. The open document is not changed by
    // it and stays fully usable for further edits and saves.
    QByteArray save_to_bytes(const SaveOptions& options = {}) const;
    // The same written once, straight from this document, which is closed
    // afterwards (also on failure): for a throw-away document built only to
    // be written, where save_to_bytes would write it twice.
    QByteArray save_and_close(const SaveOptions& options = {});
    // Atomic: temporary file in the destination folder, then rename. On any
    // failure the destination is left untouched and PdfError is thrown.
    void save_to_file(const QString& path, const SaveOptions& options = {}) const;

    // Page index alone, as a PDF of one page: its contents, resources,
    // boxes, rotation, user unit and group as they stand (inherited ones
    // included), written as they are (no compression, nothing dropped).
    // What a save proves of it holds for a written page that is the same
    // object for object (WrittenCheck::written_page_is). Empty for a page
    // with annotations, which this copy would not hold.
    QByteArray page_alone(int index) const;

    // Every reference to an object the file does not hold becomes null.
    // The engine numbers new objects from the end of the file's table, so a
    // reference past that end (as truncated downloads have) would otherwise
    // name whatever an edit creates next: call before editing a document
    // that will be written.
    void drop_dangling_references();
    // The first line of every content stream drawn into this document's
    // pages through this handle: tells what it drew from what was there,
    // earlier saves' drawings included.
    std::string added_content_mark() const;

private:
    friend class Page;
    friend class WrittenCheck;
    struct Impl;
    explicit Document(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// What a page of a written document shows differently from the same page
// of the original it was made from.
struct PageComparison {
    // The first difference found outside the page's censor boxes, in words,
    // naming the page; none when the page shows what the original showed
    // there.
    std::optional<std::string> difference;
    // What is still under each censor box (as Page::leftovers_under); empty
    // for a page without boxes.
    std::vector<Leftovers> leftovers;
    // Whether a picture of the written page (what the save drew aside) lies
    // even in part under one of its boxes: where none does, no word can be
    // read again there from pixels.
    bool pictures_under_boxes = false;

    // Nothing under the boxes and nothing else different: the page is proven.
    bool proven() const {
        return !difference && std::all_of(leftovers.begin(), leftovers.end(), [](const Leftovers& l) { return l.empty(); });
    }
};

// Proves, page by page, that a document a save wrote shows what its
// original showed except under the censor boxes and what the save drew
// there. Both documents are held open while it lives; it and they are used
// from one thread.
class WrittenCheck {
public:
    // added_mark: the mark of what the save drew (Document::added_content_mark
    // of the document it drew in).
    WrittenCheck(const Document& original, const Document& written, std::string added_mark);
    ~WrittenCheck();
    WrittenCheck(const WrittenCheck&) = delete;
    WrittenCheck& operator=(const WrittenCheck&) = delete;

    // Page index of both documents. boxes: the censor boxes on it (corners
    // as for Page::add_redaction).
    // An untouched page, or one the save only drew on (no boxes, no
    // snapshot), is compared object by object (cheap), and as drawn only
    // where that finds a difference. As drawn: the original's
    // characters outside the boxes (those whose glyph's middle no box
    // covers) must all be on the written page at the same places and
    // nothing else; its pictures the same beside the boxes (one wholly
    // under a box may be gone); its annotations the same but those over a
    // box, strings aside (censored words are taken out of notes).
    // Throws PdfError when a page cannot be read.
    // before: the original page as a snapshot taken before the save changed
    // anything (the page is then not read from the original again); none
    // for a page the save did not touch.
    // written_index: the page of the written document to compare, when it
    // is not index (a page proven alone, see Document::page_alone).
    PageComparison compare_page(int index, std::span<const std::vector<Point>> boxes,
                                const PageSnapshot* before, int written_index = -1);
    // Whether written page index is, object by object, the one page of
    // alone (opened in this thread's engine): what is proven of that page
    // then holds for the written one.
    bool written_page_is(int index, const Document& alone);
    // How many of the pages compared so far had to be compared as drawn.
    int pages_compared_as_drawn() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes bytes to path atomically (temporary file in the same folder, then
// rename). Throws PdfError with the reason on failure; the destination keeps
// its old content byte for byte.
// One exception: an existing file that may be written, in a folder that takes
// no new file, is written in place. Its old content is first copied to the
// temporary folder and put back if the write fails; the error then says
// whether that worked, and where the copy is kept if it did not.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// While it lives, the calling thread works in an engine of its own: a
// context with its own locks and resource store, sharing nothing with other
// threads' contexts but the capped allocator, so that the thread and the
// others never wait on each other's locks. Made and destroyed on one thread
// (a context it had before is set aside meanwhile); everything opened while
// it lives is closed before it goes, and no engine object (document, page,
// snapshot) passes between this thread and another: hand over bytes.
class SeparateEngine {
public:
    // store_bytes: the size of its resource store (fonts, decoded pictures).
    explicit SeparateEngine(std::size_t store_bytes);
    ~SeparateEngine();
    SeparateEngine(const SeparateEngine&) = delete;
    SeparateEngine& operator=(const SeparateEngine&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Engine memory currently allocated through the capped allocator, and the
// cap (bytes). An allocation past the cap fails inside the engine, which
// reports it as an ordinary error.
std::size_t engine_memory_in_use();
std::size_t engine_memory_cap();
void set_engine_memory_cap(std::size_t bytes);

}  // namespace korvane::pdf
