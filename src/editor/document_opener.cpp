// The opening job: runs on the opener's thread, which reads the file, opens
// it and hands the document over in its result; nothing of it stays on the
// worker.
#include "editor/document_opener.h"

#include <exception>
#include <utility>

namespace korvane {

namespace {

std::optional<OpenedDocument> open_in_background(JobContext& context, std::uint64_t request,
                                                 const QString& path) {
    OpenedDocument result;
    result.request = request;
    result.path = path;
    try {
        EditorDocument document = EditorDocument::from_file(path, &context.abort_flag());
        if (document.page_count() == 0)
            throw pdf::PdfError("the document has no pages");
        // The file as read: a later save over it first checks that no other
        // program changed it since. Its digest is taken here, off the window.
        result.identity = identity_of_read_file(path, document.original());
        result.document.emplace(std::move(document));
    } catch (const pdf::Aborted&) {
        return std::nullopt;  // a newer open replaced this one
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        if (result.error.isEmpty())
            result.error = QStringLiteral("the document could not be opened");
    }
    return result;
}

}  // namespace

DocumentOpener::DocumentOpener(Deliver deliver)
    : queue_(runner_, [this, deliver = std::move(deliver)](OpenedDocument opened) {
          pending_ = false;
          deliver(std::move(opened));
      }) {}

DocumentOpener::~DocumentOpener() = default;

std::uint64_t DocumentOpener::open(const QString& path) {
    const std::uint64_t request = next_request_++;
    // Retires the open in flight: its read stops, and its result, should it
    // come all the same, is not delivered.
    queue_.set_generation(request);
    JobQueue<OpenedDocument>::Job job;
    job.key = request;
    job.work = [request, path](JobContext& context) {
        return open_in_background(context, request, path);
    };
    std::vector<JobQueue<OpenedDocument>::Job> jobs;
    jobs.push_back(std::move(job));
    queue_.replace(std::move(jobs), /*abort_unlisted=*/true);
    pending_ = true;
    return request;
}

void DocumentOpener::cancel() {
    queue_.set_generation(next_request_++);
    queue_.clear(/*abort_running=*/true);
    pending_ = false;
}

}  // namespace korvane
