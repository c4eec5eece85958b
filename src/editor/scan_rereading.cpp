/*
 * Looks for words that survive under censor boxes by running text recognition on a background
 * thread. check() turns each box into a rendered picture and queues it; read() takes the pictures
 * in order and keeps the first word it finds in found_. finish() closes the queue, waits for the
 * reader and turns found_ into an exception. One mutex guards the queue, the flags and found_
 * while both threads run.
 */
#include "editor/scan_rereading.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace korvane {

namespace {

ocr::RecognitionOptions options() {
    ocr::RecognitionOptions o;
    o.languages = ocr::languages_for(QStringLiteral("fr"));
    return o;
}

}  // namespace

ScanRereading::~ScanRereading() {
    {
        // Set under the mutex so that the reader cannot test its wait condition, miss the change
        // and then sleep through the notification.
        const std::lock_guard lock(mutex_);
        stop_ = true;
        closed_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

void ScanRereading::check(const pdf::Document& written, int p, const std::vector<std::vector<pdf::Point>>& quads,
                          int shown_as) {
    if (quads.empty() || unavailable_.load())
        return;
    const pdf::Page page = written.load_page(p);
    if (!ocr::needs_recognition(page.summarise_content()))
        return;
    // Started once, by the first page that needs recognition; finish() returns at once if this
    // never happened.
    if (!reader_.joinable())
        reader_ = std::thread([this] { read(); });
    for (const std::vector<pdf::Point>& quad : quads) {
        if (quad.empty())
            continue;
        // Upright bounds of the corners: (10,20), (50,24), (48,36), (8,32) give 8,20 to 50,36.
        pdf::Rect area{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
        for (const pdf::Point& pt : quad) {
            area.x0 = std::min(area.x0, pt.x);
            area.y0 = std::min(area.y0, pt.y);
            area.x1 = std::max(area.x1, pt.x);
            area.y1 = std::max(area.y1, pt.y);
        }
        // Rendered before the lock is taken, so the reader is not held up meanwhile.
        Area next{shown_as < 0 ? p : shown_as, ocr::render_area(page, area, true, options())};
        {
            const std::lock_guard lock(mutex_);
            if (found_)
                return;  // the save fails anyway
            areas_.push_back(std::move(next));
        }
        wake_.notify_all();
    }
}

void ScanRereading::finish(const std::function<void()>& checkpoint) {
    if (!reader_.joinable())
        return;
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
        wake_.notify_all();
        while (!reader_done_) {
            if (checkpoint) {
                // Released because the reader needs the mutex to go on, and checkpoint may take
                // long or throw.
                lock.unlock();
                checkpoint();
                lock.lock();
            }
            // The timeout brings checkpoint round about every 50 ms; the reader's end wakes this
            // sooner.
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return reader_done_; });
        }
    }
    reader_.join();
    if (found_)
        throw pdf::PdfError(*found_);
}

// The reading thread: everything it shares with the save's thread is under
// the mutex; the recogniser is its own.
void ScanRereading::read() {
    // Declared outside the try so that every exit, exceptions included, sets reader_done_;
    // finish() would otherwise loop forever.
    struct Done {
        ScanRereading& self;
        ~Done() {
            {
                const std::lock_guard lock(self.mutex_);
                self.reader_done_ = true;
            }
            self.wake_.notify_all();
        }
    } done{*this};
    try {
        ocr::TextRecogniser reader(options());
        if (!reader.load()) {
            unavailable_ = true;
            return;
        }
        // Takes the mutex itself, so recognition must run with it unlocked.
        const ocr::CancelCheck stopped = [this] {
            const std::lock_guard lock(mutex_);
            return stop_;
        };
        for (;;) {
            std::optional<Area> area;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || closed_ || !areas_.empty(); });
                // Closing alone does not end the reading: areas still queued are read first,
                // whereas stop_ drops them.
                if (stop_ || areas_.empty())
                    return;
                area.emplace(std::move(areas_.front()));
                areas_.pop_front();
            }
            const ocr::PageRecognition read = reader.recognise_picture(std::move(area->picture), stopped);
            if (read.status != ocr::Status::Recognised)
                continue;
            for (const ocr::RecognisedWord& w : read.words) {
                // Decoded first, so that an accented letter counts once rather than once per byte.
                const QString text = QString::fromStdString(w.text);
                const auto letters =
                    std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
                // Noise along a blanked edge reads as a stray mark or two at
                // low confidence; a word still there reads as a word.
                if (letters >= 2 && w.confidence >= 60) {
                    const std::lock_guard lock(mutex_);
                    // Page indexes start at 0: index 4 is reported as page 5.
                    found_ = "page " + std::to_string(area->page + 1) + ": text recognition still reads \"" + w.text +
                             "\" under a censor box after redaction";
                    return;
                }
            }
        }
    } catch (...) {
        // A reading that cannot be made (no memory) proves nothing and fails
        // nothing, as a page the recogniser could not read.
    }
}

}  // namespace korvane
