#pragma once
// Renders the Editor's page images on one worker thread, so that decoding a
// large scan never holds up input on the GUI thread.
//
// The worker opens its own engine document from the bytes it is given (an
// implicitly shared QByteArray, only read) and never touches the GUI
// thread's documents. Each request replaces the jobs not started yet: the
// pages wanted change as the user scrolls. A generation number names the
// state the pages are wanted for (document and zoom); results of any other
// generation are dropped, on the worker before they are posted and on the
// GUI thread before they are delivered.
//
// Created, called and destroyed on the GUI thread; results are handed to
// the delivery function there, from the event loop. Destruction stops and
// joins the thread: nothing is delivered after it.

#include "platform/gui_mailbox.h"
#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvane {

struct PageRenderResult {
    std::uint64_t generation = 0;
    int page = -1;
    double zoom = 1.0;
    pdf::RenderedPage rendered;  // valid when error is empty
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
    explicit PageRenderWorker(Deliver deliver, long long max_pixels);
    ~PageRenderWorker();
    PageRenderWorker(const PageRenderWorker&) = delete;
    PageRenderWorker& operator=(const PageRenderWorker&) = delete;

    // From now on the pages wanted are `pages` of `bytes` at `zoom`, in this
    // order, for `generation`. Jobs not started are replaced; a page under
    // way for the same generation is not started again.
    void request(std::uint64_t generation, const QByteArray& bytes, double zoom,
                 const std::vector<int>& pages);
    // Drops the jobs not started. With a generation, results of any other
    // generation are no longer delivered.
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
    struct Job {
        std::uint64_t generation = 0;
        QByteArray bytes;
        double zoom = 1.0;
        int page = -1;
    };

    void loop();
    PageRenderResult render(std::optional<pdf::Document>& document, QByteArray& open_bytes,
                            const Job& job);
    bool current(std::uint64_t generation) const;

    const Deliver deliver_;
    const long long max_pixels_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::optional<Job> busy_;       // the job under way
    std::uint64_t generation_ = 0;  // the results still wanted
    bool stop_ = false;
    bool paused_ = false;
    bool close_document_ = false;
    GuiMailbox<PageRenderResult> results_;  // to the GUI thread
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace korvane
