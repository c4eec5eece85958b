#pragma once
// Reading the words of scanned pages (pages that are pictures) with
// Tesseract, so that they can be selected and searched like text.
//
// What is recognised: a page with no usable text (no character, or only
// characters without a Unicode mapping) whose pictures cover most of it.
// The part of the page's content (not its annotations) under its pictures
// is rendered in grey at 300 dpi (less when the render would pass the pixel
// cap), so pictures in any colour space, with a soft mask, placed with any
// transform or on a turned page are read as the page shows them, and the
// words' boxes come back in page units.
//
// Ownership and threads: a TextRecogniser owns one Tesseract engine. Making
// it is cheap; loading the language data (the first recognition, or
// load()) costs a second or so, so keep one per worker thread or job and
// reuse it for every page. One thread at a time may use a recogniser; it
// may be handed to another thread between calls. The pages it reads must
// belong to the calling thread (each thread opens its own pdf::Document).
// Several recognisers may work at once on different threads. A reading
// runs on its calling thread alone (Tesseract starts no threads of its own),
// so it takes one core.
//
// Errors: nothing here throws for a page it cannot read. Missing language
// data gives Status::Unavailable (and every later call does too, at no
// cost); an engine failure or a refused allocation gives Status::Failed with
// the reason; both leave the recogniser usable. Cancellation is asked
// between steps and, while Tesseract reads words, at every word; a
// cancelled call returns Status::Cancelled and no words. Layout analysis,
// the one step Tesseract cannot stop, runs to its end: a flag raised during
// it waits up to about a second for an A4 page at 300 dpi (bench_ocr).
//
// Memory: at most max_pixels grey pixels are rendered and handed to
// Tesseract (one byte each); pictures larger than that are drawn scaled
// down, so a 20,000 x 20,000 picture costs what a 300 dpi page costs.

#include "platform/pdf_engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::ocr {

struct RecognisedWord {
    // Page units (as pdf::Word): the word's ink with a margin of one
    // rendered pixel (1/300 inch at the default resolution) on each side.
    pdf::Rect box;
    std::string text;        // UTF-8
    float confidence = 0;    // Tesseract's, 0 to 100
};

enum class Status {
    Recognised,   // words holds what was read (possibly nothing)
    NotNeeded,    // the page has usable text, or no picture covers most of it
    Unavailable,  // no language data: recognition cannot run on this machine
    Cancelled,    // the caller asked to stop; no words
    Failed,       // the page could not be rendered or read (message says why)
};

struct PageRecognition {
    Status status = Status::Failed;
    std::vector<RecognisedWord> words;  // in reading order
    // Why, in English, for the log: the reason of Failed and Unavailable,
    // and a note when the page was skipped or its render scaled down.
    std::string message;
    double dpi = 0;            // resolution of the picture Tesseract read (Recognised)
    bool scaled_down = false;  // the render was capped below the wanted resolution
};

struct RecognitionOptions {
    // Tesseract language codes joined by '+', the first one preferred; see
    // languages_for().
    std::string languages = "eng";
    // Folder holding the <language>.traineddata files. Empty: the
    // TESSDATA_PREFIX environment variable, else the system's folder.
    std::string data_path;
    double dpi = 300;
    // Cap on the grey pixels rendered for one recognition (one byte each).
    long long max_pixels = 12'000'000;
    // Share of the page the pictures must cover for it to count as a scan.
    double min_picture_coverage = 0.5;
};

// Asked between steps and at every word; true stops the recognition. Called
// on the recognising thread, so it must be cheap and safe to call there
// (an atomic flag, a generation number compared).
using CancelCheck = std::function<bool()>;

// The languages to recognise for the interface language ("fr", "en"):
// that language, then English.
std::string languages_for(const QString& interface_language);

// True when the summary describes a scan: no usable text, and pictures
// large enough to hold text over at least min_picture_coverage of the page.
bool needs_recognition(const pdf::ContentSummary& summary, double min_picture_coverage = 0.5);

// An area of a page rendered for recognition (see render_area).
struct AreaPicture {
    pdf::GreyPixels grey;
    double wanted_zoom = 0;  // the zoom asked; grey.zoom is below it when capped
};

// The pixels recognise_area reads, rendered at the options' resolution and
// within their pixel cap: made on the thread that holds the page, they can
// be read by recognise_picture on another. pictures_only as there.
AreaPicture render_area(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                        const RecognitionOptions& options = {});

class TextRecogniser {
public:
    explicit TextRecogniser(RecognitionOptions options = {});
    ~TextRecogniser();
    TextRecogniser(const TextRecogniser&) = delete;
    TextRecogniser& operator=(const TextRecogniser&) = delete;

    // Loads the language data now, if not done yet. False when none of the
    // languages could be loaded (unavailable() tells why); tried only once.
    bool load();
    // After load(): why the data could not be loaded; empty when it was.
    const std::string& unavailable() const;
    // The languages actually loaded (some of those asked may be missing).
    std::vector<std::string> loaded_languages() const;

    // The words of a scanned page: NotNeeded, without loading anything, for
    // a page with usable text or without a picture over most of it.
    PageRecognition recognise_page(const pdf::Page& page, const CancelCheck& cancelled = {});

    // The words within area (page units) of the page, whatever the page
    // holds: for reading a part of a page again, for example under a
    // censor box of a written file. pictures_only reads the page's pictures
    // alone, without the text and drawings over them. Words are searched
    // as sparse text (no page layout assumed).
    PageRecognition recognise_area(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                                   const CancelCheck& cancelled = {});
    // The same reading of an area already rendered (render_area, with this
    // recogniser's options): on whichever thread uses this recogniser.
    PageRecognition recognise_picture(AreaPicture picture, const CancelCheck& cancelled = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::ocr
