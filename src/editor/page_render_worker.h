#pragma once
// Renders the Editor's page images in the background, so that decoding a
// large scan never holds up input on the GUI thread.
//
// The pages are jobs of RENDER_WORKER_THREADS JobRunners of its own, so that
// every core renders: each request spreads its pages over the runners (a
// page stays with the runner that has it, the others go to the runner with
// the fewest pages of the request). The jobs of each runner open their own
// engine document from the bytes they are given (an implicitly shared
// QByteArray, only read), keep it open for the next page, and never touch
// the GUI thread's documents. Each page rendered comes back with its small
// stand-in image, made on the worker too.
//
// Previews: once a page of the current document and zoom has taken longer
// than PREVIEW_WHEN_SLOWER_MS to render (a 300-dpi scan at any zoom), the
// pages a request names for a preview are first rendered small, at the
// stand-in's size (the engine then decodes pictures at a fraction of their
// resolution), so that a page scrolled to shows a stretched image within
// milliseconds while its sharp one takes a second.
//
// The threads share the engine's capped allocator: a page that fails while
// another renders beside it (short of memory because of it) is rendered
// once more alone, the other threads waiting, before its failure is given. Each request replaces the jobs
// not started yet: the pages wanted change as the user scrolls. A page under
// way that the new request no longer lists is stopped through the engine's
// abort flag, within milliseconds. A generation number names the state the
// pages are wanted for (document and zoom); a page under way for another
// generation is stopped, and results of any other generation are never
// delivered.
//
// Created, called and destroyed on the GUI thread; results are handed to
// the delivery function there, from the event loop. Destruction stops the
// page under way and joins the thread without waiting for the page:
// nothing is delivered after it.

#include "editor/page_image_cache.h"
#include "platform/job_runner.h"
#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace korvane {

// Threads rendering pages at once.
inline constexpr int RENDER_WORKER_THREADS = 2;
// A page rendering longer than this turns previews on for its document and zoom.
inline constexpr double PREVIEW_WHEN_SLOWER_MS = 50;

struct PageRenderResult {
    std::uint64_t generation = 0;
    int page = -1;
    double zoom = 1.0;
    pdf::RenderedPage rendered;  // valid when error is empty
    QImage stand_in;             // make_stand_in of the rendered image
    // A preview: only stand_in is set (rendered small), not rendered.
    bool preview = false;
    QString error;               // the engine's reason when the page failed
    // The worker could not open the document at all: no page of this
    // generation will come from it.
    bool document_failed = false;
    bool ok() const { return error.isEmpty(); }
};

class PageRenderWorker {
public:
    using Deliver = std::function<void(PageRenderResult)>;

    // max_pixels caps one page image, as for the GUI thread's renders.
    // threads: how many pages render at once (each thread renders the pages
    // handed to it in the order asked). slow_ms: a render longer than this
    // turns previews on. Throws std::system_error when no thread can be had.
    explicit PageRenderWorker(Deliver deliver, long long max_pixels,
                              int threads = RENDER_WORKER_THREADS,
                              double slow_ms = PREVIEW_WHEN_SLOWER_MS);
    ~PageRenderWorker();
    PageRenderWorker(const PageRenderWorker&) = delete;
    PageRenderWorker& operator=(const PageRenderWorker&) = delete;

    // From now on the pages wanted are `pages` of `bytes` at `zoom`, in this
    // order (the pages in `visible` before any other), for `generation`.
    // Jobs not started are replaced; a page under way for the same
    // generation is not started again, and one not listed is stopped.
    //
    // previews: pages to render small first (pages in view, then the
    // others, before any sharp page), when the renders of these bytes at
    // this zoom have proved slow; ignored otherwise.
    void request(std::uint64_t generation, const pdf::Source& bytes, double zoom,
                 const std::vector<int>& pages, const PageRange& visible = {},
                 const std::vector<int>& previews = {});
    // Renders of the current bytes and zoom have proved slow: previews are made.
    bool previews_on() const { return slow_->load(); }
    // Drops the jobs not started (a page under way still comes back). With a
    // generation, results of any other generation are no longer delivered
    // and a page under way for one is stopped.
    void cancel();
    void cancel(std::uint64_t generation);
    // Drops the jobs and lets the document go (the Editor closed it).
    void close_document(std::uint64_t generation);

    // While paused no job starts (one under way finishes); requests still
    // replace the queue. Lets a caller hand over a whole change at once.
    void set_paused(bool paused);

    // No job queued and none under way (every result of it posted).
    bool idle() const;

private:
    // One thread with its queue; the runner must outlive the queue.
    struct Lane {
        Lane(const Deliver& deliver) : queue(runner, deliver) {}
        JobRunner runner;
        JobQueue<PageRenderResult> queue;
    };

    const long long max_pixels_;
    const double slow_ms_;
    // Set by a job whose sharp render took longer than PREVIEW_WHEN_SLOWER_MS;
    // cleared when the bytes or the zoom change.
    std::shared_ptr<std::atomic<bool>> slow_ = std::make_shared<std::atomic<bool>>(false);
    // Held shared by every render, alone by a render tried again.
    const std::shared_ptr<std::shared_mutex> alone_ = std::make_shared<std::shared_mutex>();
    std::uintptr_t slow_source_ = 0;  // the source's key (not kept alive)
    double slow_zoom_ = 0;
    std::vector<std::unique_ptr<Lane>> lanes_;
    // The lane each page of the last request went to.
    std::map<int, std::size_t> lane_of_page_;
};

}  // namespace korvane
