#pragma once
// Private to src/platform/pdf_*.cpp: the engine contexts, the error bridge
// and the handle internals. The only header that includes MuPDF.
//
// MuPDF reports errors by longjmp. Every call into it goes through
// engine_call(), whose body runs inside fz_try: the body may only call MuPDF
// and touch plain locals (no object with a destructor, no C++ exception, no
// jump out of the block). A failure becomes a PdfError after the block.
//
// Threading: everything here runs on the calling thread with that thread's
// own context (engine()); the handles' states below belong to the thread
// that opened their document, as pdf_engine.h says.

#include "platform/pdf_engine.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane::pdf::detail {

// The calling thread's engine context: the root context's clone made on
// the thread's first call (see pdf_context.cpp). Throws PdfError when it
// cannot be made (allocation refused).
fz_context* engine();
// The root the calling thread's context was cloned from (the program's, or
// a SeparateEngine's).
fz_context* engine_root();
// Gives a thread that has no engine context yet a clone of root (see
// engine_root), dropped when the thread ends: for threads started inside
// the engine code that use objects of the thread that started them.
void work_in_clone_of(fz_context* root);

[[noreturn]] void fail(const std::string& message);

// Runs body(ctx) inside fz_try and cleanup(ctx) in fz_always; an engine error
// is rethrown as PdfError carrying the engine's message.
template <class Body, class Cleanup>
void engine_call(Body&& body, Cleanup&& cleanup) {
    fz_context* ctx = engine();
    char message[512];
    bool failed = false;
    fz_try(ctx) {
        body(ctx);
    }
    fz_always(ctx) {
        cleanup(ctx);
    }
    fz_catch(ctx) {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof message - 1);
        message[sizeof message - 1] = '\0';
    }
    if (failed)
        fail(message[0] ? message : "PDF engine error");
}

template <class Body>
void engine_call(Body&& body) {
    engine_call(static_cast<Body&&>(body), [](fz_context*) {});
}

// Holds one engine reference outside fz_try and drops it on scope exit,
// C++ exceptions included. Drop functions never throw. The slot is kept in
// memory (fz_var) so that a value stored inside fz_try survives the longjmp.
template <class T, void (*Drop)(fz_context*, T*)>
class Held {
public:
    Held() { fz_var(p_); }
    explicit Held(T* p) : p_(p) { fz_var(p_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p_)
            Drop(engine(), p_);
    }
    T* get() const { return p_; }
    T*& slot() { return p_; }  // to be filled inside engine_call
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

}  // namespace korvane::pdf::detail

namespace korvane::pdf::detail {

// What a Document handle holds. Shared with every Page loaded from it.
struct DocState {
    // What the engine reads (bytes in place, or a private file); it
    // outlives doc, which is dropped first.
    Source source;
    fz_document* doc = nullptr;  // owned reference
    pdf_document* pdf = nullptr; // same object seen as PDF; not a reference
    // Font objects added by insert_text, by base font name (kept references).
    std::map<std::string, pdf_obj*> fonts;
    // Pictures added by insert_image, by a digest of the file's bytes, so a
    // picture placed several times is stored once.
    struct Picture {
        pdf_obj* ref = nullptr;  // kept reference
        double width = 0;        // natural size: pixels over resolution
        double height = 0;
    };
    std::map<std::string, Picture> pictures;
    // Installed fonts embedded for characters the standard fonts cannot
    // encode, by font file and face. Each one's font object is filled in by
    // finish_fallback_fonts() before every write, with the glyphs used so far.
    struct FallbackFont {
        fz_font* font = nullptr;          // owned reference
        pdf_obj* ref = nullptr;           // kept reference to its Type0 font dictionary
        std::map<int, char32_t> glyphs;   // glyph id -> the character it draws
    };
    std::map<std::string, FallbackFont> fallback_fonts;
    // First line of the content streams drawn through this handle: the
    // prefix, a random token, a line break.
    std::string added_mark;

    DocState();
    DocState(const DocState&) = delete;
    DocState& operator=(const DocState&) = delete;
    ~DocState();
};

struct PageState {
    std::shared_ptr<DocState> doc;  // keeps the engine document alive
    fz_page* page = nullptr;        // owned reference
    pdf_page* ppage = nullptr;      // the same page seen as PDF
    int index = 0;
    bool contents_wrapped = false;  // existing content put inside q ... Q
    std::string to_pdf_cm;          // "a b c d e f cm" from page units, once worked out
    bool own_resources = false;     // /Resources made private to this page
    int next_name = 1;              // hint for fresh resource names
    std::vector<fz_quad> marks;     // redaction marks not applied yet, page units

    PageState() = default;
    PageState(const PageState&) = delete;
    PageState& operator=(const PageState&) = delete;
    ~PageState();

    pdf_document* pdf_doc() const { return doc->pdf; }
};

// The handle's state, or PdfError when the handle is empty (closed, moved from).
template <class T>
T& need(const std::unique_ptr<T>& p) {
    if (!p)
        fail("no page");
    return *p;
}
template <class T>
T& need(const std::shared_ptr<T>& p) {
    if (!p)
        fail("no document is open");
    return *p;
}

// Writes the font objects of the document's fallback fonts (see DocState).
// Called before every write of the document.
void finish_fallback_fonts(DocState& doc);

// Appends code point c to out as UTF-8 (U+FFFD for what is no character).
void put_utf8(std::string& out, int c);
// True for a character the text reader's words are split on.
bool is_space(int c);

// One word of a page's text as the engine reads it: the characters between
// two white-space characters (is_space) of one line, with their boxes.
struct TextWord {
    std::string text;                // UTF-8
    fz_rect box{};                   // union of the character boxes
    std::vector<fz_rect> characters; // each character's box, in order
    std::vector<const fz_stext_char*> glyphs;  // the engine's characters, same order
    const fz_stext_line* line = nullptr;       // a word never spans lines
};
// The one word splitter: every word of the text page, in reading order
// (blocks, lines, characters as the engine orders them); a word ends at a
// space and at the end of its line. The words the censor selection offers
// (Page::words) and the words a censor box is said to take (Page::words_under,
// the save's snapshot and check) are the words it gives. Search matches
// spans of characters of the same text lines instead (a query may cross
// words and lines). Runs outside fz_try (it only reads the text page).
void for_each_word(const fz_stext_page* text, const std::function<void(const TextWord&)>& visit);

// A number in PDF syntax (no exponent). Fails on NaN and infinities.
std::string num(double v);
// "r g b", each channel clamped to [0, 1].
std::string rgb(Rgb c);

// Deflates the stream ref when it has no filter yet (engine errors propagate;
// called inside fz_try).
void deflate_if_raw(fz_context* ctx, pdf_document* doc, pdf_obj* ref);

// Every content stream append_page_content writes begins with this prefix
// and a token of the document handle it was written through, then a line
// break (DocState::added_mark), so that the check of a written file can tell
// what this save drew over its censor boxes on purpose from what the page
// had, including what an earlier save drew (redaction rewrites a page's own
// content without comments).
inline constexpr char kAddedContentPrefix[] = "%korvane-added";

// Appends a content stream drawn in page units (y down) over everything the
// page already shows. The first call per handle puts the existing content
// inside q ... Q, so a transform it leaves behind cannot displace ours.
void append_page_content(PageState& p, const std::string& ops);

// True when the rectangle and the convex quadrilateral share some area
// (touching edges do not count).
bool overlaps(const fz_rect& r, const fz_quad& q);
// True when the rectangle lies wholly inside the quadrilateral (a hair of
// slack at its edges).
bool inside(const fz_rect& r, const fz_quad& q);
// A quadrilateral of page units as the engine holds it; PdfError unless it
// has four finite corners.
fz_quad to_fz(std::span<const Point> quad);
// Removes from the page every annotation and form field whose rectangle
// overlaps one of the quadrilaterals (page units), with their pop-ups; a
// form field goes from the document's form as well. Returns how many.
int remove_annotations_over(fz_context* ctx, pdf_page* page, const std::vector<fz_quad>& areas);

// The page tree rebuilt from the pages the file really holds when its counts
// say otherwise (more pages claimed than held, pages listed twice, cycles).
// Called when a document is opened; an exact tree is left as it is.
void settle_page_tree(DocState& state);
// Every reference to an object the file does not hold, reachable from the
// trailer, becomes null, so that an object made by a later edit cannot take
// its number. For a document about to be edited and written.
void drop_dangling_references(DocState& state);

// The point redaction judges a character by (the engine's redaction filter
// is patched to use the same): half way along its advance and 0.3 em above
// its baseline, the middle of capitals and lower case alike; for vertical
// text the middle of its box. trm maps glyph space (1 unit = 1 em) to the
// space the result is wanted in; adv is the advance in em.
inline fz_point glyph_middle(fz_context* ctx, fz_font* font, fz_matrix trm, float adv, int wmode) {
    fz_point m{adv / 2, 0.3f};
    if (wmode) {
        const fz_rect b = fz_font_bbox(ctx, font);
        m.x = (b.x0 + b.x1) / 2;
        m.y = adv >= 0.3f ? 0.3f : adv / 2;
    }
    return fz_transform_point(m, trm);
}
// The same point for a character of the engine's structured text, from its
// origin, box and font (horizontal text; vertical: the middle of its box).
inline fz_point glyph_middle(fz_context* ctx, const fz_stext_char* ch, int wmode) {
    const fz_quad& q = ch->quad;
    if (wmode || !ch->font)
        return fz_make_point((q.ll.x + q.lr.x + q.ul.x + q.ur.x) / 4, (q.ll.y + q.lr.y + q.ul.y + q.ur.y) / 4);
    // The box runs from the descender to the ascender over the advance: the
    // vector between them is (ascender - descender) em upright.
    const float span = fz_font_ascender(ctx, ch->font) - fz_font_descender(ctx, ch->font);
    const fz_point up = span > 0 ? fz_make_point((q.ul.x - q.ll.x) / span, (q.ul.y - q.ll.y) / span)
                                 : fz_make_point(0, 0);
    return fz_make_point(ch->origin.x + (q.lr.x - q.ll.x) / 2 + 0.3f * up.x,
                         ch->origin.y + (q.lr.y - q.ll.y) / 2 + 0.3f * up.y);
}

// Puts obj (an indirect reference) into the page's /Resources/<kind> under a
// name the page does not use yet, and returns the name. The page's resource
// dictionaries are first made its own, so pages sharing them are untouched.
std::string add_page_resource(PageState& p, pdf_obj* kind, const char* prefix, pdf_obj* obj);

}  // namespace korvane::pdf::detail

namespace korvane::pdf {

struct Document::Impl : detail::DocState {};
struct Page::Impl : detail::PageState {};

// The engine reads cookie.abort from the thread that runs the call, while
// another thread may set it: the engine's documented way to stop a render.
struct AbortFlag::Impl {
    fz_cookie cookie{};
    std::atomic<bool> requested{false};
};

}  // namespace korvane::pdf
