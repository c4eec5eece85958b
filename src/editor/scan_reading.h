#pragma once
// The words of scanned pages, read on demand for the open document.
//
// Pages are read when something wants their words (the censor selection
// entering its mode, or a redraw in that mode, over the pages in view); a
// page is read once per document for the session: what it gave (words, or
// "no scan here", or a failure) is kept until the document changes. Pages
// whose text is real come back as "not needed" and cost one pass over
// their content.
//
// GUI thread only. The reading runs on a PageRecognitionWorker made on
// first use; a new document retires the old one's jobs and results, so
// a page never shows another document's words.

#include "editor/page_recognition_worker.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class ScanReading {
public:
    enum class PageState { Unknown, Pending, Read, NotScan, Failed };

    // changed: a page's reading came back (called from the event loop).
    explicit ScanReading(std::function<void(int page)> changed);
    ~ScanReading();
    ScanReading(const ScanReading&) = delete;
    ScanReading& operator=(const ScanReading&) = delete;

    // Forgets every page: another document (or none) is open.
    void reset();
    // Reads the listed pages of `bytes` not read yet, in this order, in
    // `languages` (Tesseract codes joined by '+'). Pages asked before and
    // not listed now are no longer read (the one under way stops) and stay
    // unread until asked again.
    void want(const pdf::Source& bytes, const std::vector<int>& pages, const std::string& languages);
    // Stops reading (a page under way stops at its next word); pages not
    // read go back to Unknown.
    void stop();

    PageState state(int page) const;
    // The words read on a page; empty when none (or not read).
    const std::vector<pdf::Word>& words(int page) const;
    const std::map<int, std::vector<pdf::Word>>& all_words() const { return words_; }
    // Progress of the reading asked for since the last reset: pages done of
    // pages asked (both 0 when nothing was asked).
    int done() const { return done_; }
    int asked() const { return asked_; }
    bool busy() const { return done_ < asked_; }
    // No language data: nothing can be read on this machine.
    bool unavailable() const { return unavailable_; }
    // Why the last page that failed did (the engine's or recogniser's text).
    const std::string& last_failure() const { return last_failure_; }

private:
    void deliver(PageRecognitionResult result);

    std::function<void(int)> changed_;
    std::unique_ptr<PageRecognitionWorker> worker_;
    std::string worker_languages_;
    std::uint64_t generation_ = 1;
    std::map<int, PageState> states_;
    std::map<int, std::vector<pdf::Word>> words_;
    std::vector<int> pending_;  // in the order asked
    int done_ = 0;
    int asked_ = 0;
    bool unavailable_ = false;
    std::string last_failure_;
};

}  // namespace korvane
