#pragma once
// Searches the Editor's document in the background, page by page, so that
// typing in the find bar never waits on the engine.
//
// The pages are jobs of a JobRunner of its own (one worker thread), from
// the page in view to the end, then from the start. The jobs open their own
// engine document from the bytes they are given (shared read-only), keep it
// open for the next page, read one page's text at a time and drop it. Each
// page's result comes back to the GUI thread as soon as it is found.
//
// A new search replaces the old one: its jobs not started are dropped, the
// one under way is told to stop (the expression engine looks at the flag
// between attempts, and an attempt gives up at its match limit), and no
// result of the old search is delivered afterwards. cancel() does the same
// without starting anything.
//
// Created, called and destroyed on the GUI thread; results are handed to the
// delivery function there, from the event loop. Destruction stops the job
// under way and joins the thread: nothing is delivered after it.

#include "platform/job_runner.h"
#include "platform/pdf_source.h"
#include "search/matcher.h"
#include "search/search.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvane {

struct FindPageResult {
    std::uint64_t generation = 0;
    search::PageResult page;
    // The worker could not open the document: no page of this search comes.
    bool document_failed = false;
};

class FindWorker {
public:
    using Deliver = std::function<void(FindPageResult)>;
    // Throws std::system_error when no thread can be had.
    explicit FindWorker(Deliver deliver);
    ~FindWorker();
    FindWorker(const FindWorker&) = delete;
    FindWorker& operator=(const FindWorker&) = delete;

    // Text of scanned pages read by text recognition, by page: searched
    // instead of the engine's text of those pages.
    using ReadPages = std::map<int, search::PageText>;

    // Searches pages 0..page_count-1 of bytes for the queries, from
    // first_page on and then from the start. Returns the generation its
    // results carry.
    std::uint64_t start(const pdf::Source& bytes, int page_count, std::vector<search::Matcher> queries,
                        int first_page, std::shared_ptr<const ReadPages> read_pages = {});
    // Stops the search under way; nothing more of it is delivered.
    void cancel();
    // Drops the worker's document (the Editor's document went).
    void release_document();
    // No job queued and none under way.
    bool idle() const;

private:
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t generation_ = 0;
    JobRunner runner_;
    JobQueue<FindPageResult> queue_;  // after the runner, which must outlive it
};

}  // namespace korvane
