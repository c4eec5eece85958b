#pragma once
// The proof of the pages a save censors, made beside the save. A thread of
// its own, in an engine of its own (pdf::SeparateEngine: no lock shared
// with the save's thread), opens the original, first reads each page with
// censor boxes as it stands (the words its boxes take, which the save
// cleans out of the document's other places, and what it draws), then, as
// the save hands over each such page once redacted and drawn on, alone as
// a one-page PDF (pdf::Document::page_alone), compares it with the original
// as drawn (pdf::WrittenCheck) and reads a scan's boxes again by text
// recognition (ScanRereading). The slow part of the proof (decoding and
// comparing pictures, reading text) so runs while the save redacts the
// next pages and writes the file; the written file then has only to hold
// each page object for object as it was proven
// (pdf::WrittenCheck::written_page_is), else that page is compared again.
//
// Only bytes, words and plain results cross between the two threads.
// Threading: made, called and destroyed on the save's thread; destroying it
// stops the work under way and waits for its thread.

#include "platform/pdf_engine.h"
#include "platform/pdf_source.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

class BoxedPageProofs {
public:
    using Quads = std::vector<std::vector<pdf::Point>>;

    // boxes: the censor boxes of each page that has some (corners as for
    // pdf::Page::add_redaction); added_mark: the mark of what the save draws
    // (pdf::Document::added_content_mark). The reading starts at once.
    BoxedPageProofs(pdf::Source original, std::map<int, Quads> boxes, std::string added_mark);
    ~BoxedPageProofs();
    BoxedPageProofs(const BoxedPageProofs&) = delete;
    BoxedPageProofs& operator=(const BoxedPageProofs&) = delete;

    // The words under the boxes, page after page, as
    // pdf::PageSnapshot::words_under gives them. Waits for the reading,
    // calling checkpoint meanwhile (what it throws goes through); throws
    // what reading the original threw (PdfError).
    std::vector<std::string> words_under(const std::function<void()>& checkpoint = {});

    // Page p, one of the boxes' pages, as it will be written: bytes of
    // Document::page_alone. Proven in the order handed over.
    void prove(int p, QByteArray alone);

    struct Proven {
        QByteArray alone;                // the page proven
        pdf::PageComparison comparison;  // what its comparison found
    };
    // Once the file is written, its pages without boxes are compared with
    // the original from both ends: the caller takes them from the start
    // (take_untouched), this thread from the end once its proofs are done.
    // pages: in page order.
    void share_untouched(QByteArray written, std::vector<int> pages);
    // The next page for the caller to compare, or -1 when none is left.
    int take_untouched();
    // Takes no more pages (the caller found one that differs).
    void stop_untouched();

    // A page without boxes that differs, or could not be read (error).
    struct Unlike {
        int page = -1;
        pdf::PageComparison comparison;
        std::exception_ptr error;
    };
    struct Outcome {
        // Each page handed over whose proof ran; one the engine could not
        // read there is left out (the written page is then compared as
        // before, which meets the same failure if it is one).
        std::map<int, Proven> pages;
        // A word read again under a box of a proven page.
        std::optional<std::string> reread;
        // The first of the pages without boxes this thread compared that
        // differs (it took no more after it).
        std::optional<Unlike> untouched;
    };
    // Waits for every page handed over to be proven and read again, calling
    // checkpoint meanwhile (what it throws goes through).
    Outcome finish(const std::function<void()>& checkpoint = {});

private:
    struct Work;
    void run();
    // The words under the boxes and each boxed page as it stands, from the
    // original (throws what the engine throws).
    void read_pages(Work& work);
    void prove_page(Work& work, int p, const QByteArray& alone);
    void compare_untouched(Work& work, int p, const QByteArray& written);
    // Waits until ready() holds, calling checkpoint every 50 ms. Under lock.
    void wait_for(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                  const std::function<void()>& checkpoint);

    const pdf::Source original_;
    const std::map<int, Quads> boxes_;
    const std::string mark_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<int, QByteArray>> to_prove_;
    QByteArray written_;
    std::vector<int> untouched_;
    std::size_t front_ = 0, back_ = 0;  // untouched_[front_, back_) are left
    std::vector<std::string> words_;
    std::exception_ptr reading_failed_;
    Outcome outcome_;
    bool words_read_ = false;  // words_ (or reading_failed_) is final
    bool closed_ = false;      // no more pages will come
    bool stop_ = false;        // stop now
    bool done_ = false;        // the thread has ended
    std::thread worker_;
};

}  // namespace korvane
