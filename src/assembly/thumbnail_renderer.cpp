// The renderer's shared pieces and its GUI-thread mode, which draws in short
// slices between events.
#include "assembly/thumbnail_renderer.h"

#include "assembly/source_list.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace korvane {

namespace {

// Longest stretch of drawing before events get their turn again. One page
// that takes longer is still drawn whole.
constexpr int SLICE_MS = 12;
// Source documents are closed once no thumbnail was asked for this long.
constexpr int IDLE_CLOSE_MS = 2000;

}  // namespace

void ThumbnailRenderer::adopt_document(const QString&, pdf::Document) {}

const pdf::Document& OpenSources::get(const ThumbnailJob& job) {
    const auto it = std::find_if(open_.begin(), open_.end(),
                                 [&](const auto& o) { return o.first == job.source; });
    if (it != open_.end()) {
        std::rotate(open_.begin(), it, it + 1);
        return open_.front().second;
    }
    pdf::Document document;
    if (!job.data.isEmpty()) {
        document = pdf::Document::open_bytes(job.data);
    } else {
        // The file is read afresh: make sure it is still the one the grid
        // was laid out from.
        SourceEntry probe;
        probe.path = job.path;
        const std::optional<QString> now = source_identity(probe);
        if (!now)
            throw pdf::PdfError(job.path.toStdString() + ": no such file");
        if (*now != job.source)
            throw pdf::PdfError(job.path.toStdString() + ": changed on disk");
        document = pdf::Document::open_file(job.path);
    }
    put(job.source, std::move(document));
    return open_.front().second;
}

void OpenSources::put(const QString& source, pdf::Document document) {
    forget(source);
    open_.emplace(open_.begin(), source, std::move(document));
    if (open_.size() > capacity_)
        open_.resize(capacity_);
}

void OpenSources::forget(const QString& source) {
    std::erase_if(open_, [&](const auto& o) { return o.first == source; });
}

QImage render_thumbnail(const pdf::Document& document, int page, double scale,
                        const pdf::AbortFlag* abort) {
    return document.load_page(page).render(scale, MAX_THUMBNAIL_PIXELS, abort).image;
}

namespace {

class SlicedRenderer final : public ThumbnailRenderer {
public:
    SlicedRenderer() {
        tick_.setSingleShot(true);
        tick_.setInterval(0);
        connect(&tick_, &QTimer::timeout, this, [this] { run_slice(); });
        idle_close_.setSingleShot(true);
        idle_close_.setInterval(IDLE_CLOSE_MS);
        connect(&idle_close_, &QTimer::timeout, this, [this] { documents_.clear(); });
    }

    void request(std::vector<ThumbnailJob> jobs) override {
        queue_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        if (queue_.empty())
            return;
        idle_close_.stop();
        if (!running_)
            tick_.start();
    }

    void cancel() override {
        queue_.clear();
        tick_.stop();
        documents_.clear();
    }

    void adopt_document(const QString& source, pdf::Document document) override {
        documents_.put(source, std::move(document));
        if (queue_.empty() && !running_)
            idle_close_.start();
    }

    bool idle() const override { return queue_.empty() && !running_; }

private:
    void run_slice() {
        QElapsedTimer clock;
        clock.start();
        running_ = true;
        // A receiver may ask again or cancel while we report: the queue is
        // read afresh at every turn.
        while (!queue_.empty() && clock.elapsed() < SLICE_MS) {
            const ThumbnailJob job = std::move(queue_.front());
            queue_.pop_front();
            draw(job);
        }
        running_ = false;
        if (!queue_.empty())
            tick_.start();
        else
            idle_close_.start();
    }

    void draw(const ThumbnailJob& job) {
        const pdf::Document* document = nullptr;
        try {
            document = &documents_.get(job);
        } catch (const std::exception& e) {
            // Every page of it would fail the same way.
            std::erase_if(queue_, [&](const ThumbnailJob& j) { return j.source == job.source; });
            emit failed(job.source, job.page, QString::fromUtf8(e.what()), true);
            return;
        }
        QImage image;
        try {
            image = render_thumbnail(*document, job.page, job.scale);
        } catch (const std::exception& e) {
            emit failed(job.source, job.page, QString::fromUtf8(e.what()), false);
            return;
        }
        emit rendered(job.source, job.page, job.scale, image);
    }

    std::deque<ThumbnailJob> queue_;
    OpenSources documents_;
    QTimer tick_;
    QTimer idle_close_;
    bool running_ = false;
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_sliced_thumbnail_renderer() {
    return std::make_unique<SlicedRenderer>();
}

std::unique_ptr<ThumbnailRenderer> ThumbnailRenderer::create(Mode mode) {
    if (mode == Mode::Worker)
        return make_worker_thumbnail_renderer();
    return make_sliced_thumbnail_renderer();
}

}  // namespace korvane
