#pragma once
// The save's second proof on scanned pages: the boxes' areas of the written
// page are read again by text recognition, pictures alone, and no word may
// come back from pixels the redaction blanked. The areas are rendered on the
// calling thread (the proofs' beside the save, or the save's), right after
// the page's comparison, while its pictures are still decoded in the
// engine's store; they are read on a thread of their own, which loads the
// language data at the first scanned page and reads while the pages after
// it are compared. Skipped when no language data is installed.
//
// Threading: made, called and destroyed on one thread; destroying it stops
// a reading under way (a save that fails or is cancelled) and waits for its
// thread.

#include "platform/pdf_engine.h"
#include "platform/text_recognition.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

class ScanRereading {
public:
    ScanRereading() = default;
    ~ScanRereading();
    ScanRereading(const ScanRereading&) = delete;
    ScanRereading& operator=(const ScanRereading&) = delete;

    // Page p of the written document, with its censor boxes (corners as for
    // pdf::Page::add_redaction): when it is a scan, its boxes' areas are
    // rendered now and handed over to be read.
    // shown_as: the page's index in the written file when the document
    // holds it alone (Document::page_alone), for what a failure says.
    void check(const pdf::Document& written, int p, const std::vector<std::vector<pdf::Point>>& quads,
               int shown_as = -1);

    // After the last page: waits for the areas handed over to be read, and
    // throws pdf::PdfError when a word was read again under a box (the
    // first found). checkpoint is called before and while it waits; what it
    // throws (a cancelled save) goes through, and the reading stops when
    // this goes.
    void finish(const std::function<void()>& checkpoint = {});

private:
    struct Area {
        int page;
        ocr::AreaPicture picture;
    };
    void read();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Area> areas_;
    std::optional<std::string> found_;
    bool stop_ = false;         // stop reading now
    bool closed_ = false;       // no more areas will come
    bool reader_done_ = false;  // the reading thread has ended
    std::atomic<bool> unavailable_{false};
    std::thread reader_;
};

}  // namespace korvane
