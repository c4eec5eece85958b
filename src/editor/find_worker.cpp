// The search jobs. Each runs on the runner's thread, which owns the engine
// document the jobs open and drops it itself; nothing a job touches is
// shared with the GUI thread but the bytes and the compiled queries (both
// read only), the stop flag, and the result it returns for the queue to post.
#include "editor/find_worker.h"

#include "search/pdf_page_source.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// What the jobs keep open between pages, on the worker.
struct OpenSource {
    std::unique_ptr<search::PdfPageSource> source;
    pdf::Source bytes;  // what it was opened from
};

struct SearchJob {
    std::uint64_t generation = 0;
    pdf::Source bytes;
    std::shared_ptr<const std::vector<search::Matcher>> queries;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<const FindWorker::ReadPages> read_pages;
};

std::optional<FindPageResult> search_one_page(JobContext& context, const SearchJob& job, int page) {
    if (job.stop->load(std::memory_order_relaxed) || context.aborted())
        return std::nullopt;
    FindPageResult result;
    result.generation = job.generation;
    OpenSource& open = context.state<OpenSource>();
    const bool same = open.source && open.bytes.same_as(job.bytes);
    if (!same) {
        open.source.reset();
        open.bytes = {};
        try {
            open.source = std::make_unique<search::PdfPageSource>(job.bytes);
            open.bytes = job.bytes;
        } catch (const std::exception&) {
            result.document_failed = true;
            result.page.page = page;
            result.page.readable = false;
            context.drop_group(job.generation);
            return result;
        }
    }
    try {
        const auto read = job.read_pages ? job.read_pages->find(page) : FindWorker::ReadPages::const_iterator{};
        if (job.read_pages && read != job.read_pages->end()) {
            result.page = search::search_page(read->second, page, *job.queries, job.stop.get());
        } else {
            const search::PageText text = open.source->page_text(page);
            result.page = search::search_page(text, page, *job.queries, job.stop.get());
        }
    } catch (const std::exception&) {
        result.page = search::PageResult{};
        result.page.page = page;
        result.page.readable = false;
    }
    // A page cut short by a newer search is not reported.
    if (job.stop->load(std::memory_order_relaxed))
        return std::nullopt;
    return result;
}

}  // namespace

FindWorker::FindWorker(Deliver deliver) : queue_(runner_, std::move(deliver)) {}

FindWorker::~FindWorker() { stop_->store(true); }

std::uint64_t FindWorker::start(const pdf::Source& bytes, int page_count, std::vector<search::Matcher> queries,
                                int first_page, std::shared_ptr<const ReadPages> read_pages) {
    cancel();
    const std::uint64_t generation = generation_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    if (page_count <= 0)
        return generation;
    first_page = std::clamp(first_page, 0, page_count - 1);
    auto job = std::make_shared<SearchJob>();
    job->generation = generation;
    job->bytes = bytes;
    job->queries = std::make_shared<const std::vector<search::Matcher>>(std::move(queries));
    job->stop = stop_;
    job->read_pages = std::move(read_pages);
    std::vector<JobQueue<FindPageResult>::Job> jobs;
    jobs.reserve(static_cast<std::size_t>(page_count));
    for (int k = 0; k < page_count; ++k) {
        const int page = (first_page + k) % page_count;
        JobQueue<FindPageResult>::Job j;
        j.key = static_cast<std::uint64_t>(page);
        j.group = generation;
        j.priority = JobRunner::Background;
        j.work = [job, page](JobContext& context) { return search_one_page(context, *job, page); };
        jobs.push_back(std::move(j));
    }
    queue_.replace(std::move(jobs), /*abort_unlisted=*/true);
    return generation;
}

void FindWorker::cancel() {
    stop_->store(true);
    queue_.set_generation(++generation_);
    queue_.clear(/*abort_running=*/true);
}

void FindWorker::release_document() {
    cancel();
    queue_.release_state();
}

bool FindWorker::idle() const { return queue_.idle(); }

}  // namespace korvane
