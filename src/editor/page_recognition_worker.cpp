// The recognition jobs. Each runs on the runner's thread, which owns the
// engine document and the recogniser the jobs keep; only the bytes (shared
// read-only) and the result cross threads.
#include "editor/page_recognition_worker.h"

#include "platform/text_recognition.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// Kept in the job context from one job to the next, so pages of the same bytes share one open
// document. bytes is set only after an open has succeeded, so it names the source of document
// whenever there is one.
struct Reader {
    std::optional<pdf::Document> document;
    pdf::Source bytes;  // what the document was opened from
    std::unique_ptr<ocr::TextRecogniser> recogniser;
};

// Gives nullopt when the page was stopped, so that there is no result to deliver; an exception
// from opening or reading becomes a Failed result carrying its text.
std::optional<PageRecognitionResult> recognise(JobContext& context, std::uint64_t generation,
                                               const pdf::Source& bytes, int page,
                                               const std::string& languages) {
    using Outcome = PageRecognitionResult::Outcome;
    PageRecognitionResult result;
    result.generation = generation;
    result.page = page;
    Reader& reader = context.state<Reader>();
    const bool same = reader.document && reader.bytes.same_as(bytes);
    try {
        if (!same) {
            // The old document goes before the new one is opened, so the two are never held
            // together. If the open throws, both fields stay empty and the next job tries again.
            reader.document.reset();
            reader.bytes = {};
            reader.document.emplace(pdf::Document::open_source(bytes));
            reader.bytes = bytes;
        }
        // The languages count only when the recogniser is created; later jobs reuse it as it is.
        if (!reader.recogniser) {
            ocr::RecognitionOptions options;
            options.languages = languages;
            reader.recogniser = std::make_unique<ocr::TextRecogniser>(options);
        }
        if (page < 0 || page >= reader.document->page_count())
            throw pdf::PdfError("page " + std::to_string(page + 1) + " is out of range");
        const pdf::Page p = reader.document->load_page(page);
        ocr::PageRecognition read =
            reader.recogniser->recognise_page(p, [&context] { return context.aborted(); });
        result.message = std::move(read.message);
        switch (read.status) {
        case ocr::Status::Cancelled:
            return std::nullopt;  // no longer wanted
        case ocr::Status::NotNeeded:
            result.outcome = Outcome::NotNeeded;
            break;
        case ocr::Status::Unavailable:
            result.outcome = Outcome::Unavailable;
            break;
        case ocr::Status::Failed:
            result.outcome = Outcome::Failed;
            break;
        case ocr::Status::Recognised:
            result.outcome = Outcome::Recognised;
            result.words.reserve(read.words.size());
            for (ocr::RecognisedWord& w : read.words)
                result.words.push_back(pdf::Word{w.box, std::move(w.text)});
            break;
        }
    } catch (const pdf::Aborted&) {
        // Caught ahead of the general handler, which would otherwise report a stopped page as
        // Failed.
        return std::nullopt;
    } catch (const std::exception& e) {
        result.outcome = Outcome::Failed;
        result.message = e.what();
    }
    return result;
}

}  // namespace

PageRecognitionWorker::PageRecognitionWorker(Deliver deliver, std::string languages)
    : queue_(runner_, std::move(deliver)), languages_(std::move(languages)) {}

PageRecognitionWorker::~PageRecognitionWorker() = default;

void PageRecognitionWorker::request(std::uint64_t generation, const pdf::Source& bytes,
                                    const std::vector<int>& pages) {
    // Set before the jobs are handed over, so that they are queued under the new generation.
    if (generation != queue_.generation())
        queue_.set_generation(generation);
    std::vector<JobQueue<PageRecognitionResult>::Job> jobs;
    jobs.reserve(pages.size());
    for (int page : pages) {
        JobQueue<PageRecognitionResult>::Job job;
        // Going through unsigned keeps a negative page within 32 bits: -1 becomes 4294967295
        // instead of filling all 64.
        job.key = static_cast<std::uint64_t>(static_cast<unsigned>(page));
        // Everything is captured by value, because the job runs on the other thread after this
        // call may have returned.
        job.work = [generation, bytes, page, languages = languages_](JobContext& context) {
            return recognise(context, generation, bytes, page, languages);
        };
        jobs.push_back(std::move(job));
    }
    // With true, a page under way that is not in the list is stopped, so an empty list ends all
    // work.
    queue_.replace(std::move(jobs), true);
}

// The jobs are dropped before the state they use is released. A later request has to open the
// document and create the recogniser again.
void PageRecognitionWorker::cancel() {
    queue_.clear(true);
    queue_.release_state();
}

bool PageRecognitionWorker::idle() const { return queue_.idle(); }

}  // namespace korvane
