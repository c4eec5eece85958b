#include "editor/boxed_page_proofs.h"

#include "editor/scan_rereading.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace korvane {

BoxedPageProofs::BoxedPageProofs(pdf::Source original, std::map<int, Quads> boxes, std::string added_mark)
    : original_(std::move(original)), boxes_(std::move(boxes)), mark_(std::move(added_mark)) {
    worker_ = std::thread([this] { run(); });
}

BoxedPageProofs::~BoxedPageProofs() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        closed_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void BoxedPageProofs::wait_for(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                               const std::function<void()>& checkpoint) {
    while (!ready()) {
        if (checkpoint) {
            lock.unlock();
            checkpoint();
            lock.lock();
        }
        wake_.wait_for(lock, std::chrono::milliseconds(50), ready);
    }
}

std::vector<std::string> BoxedPageProofs::words_under(const std::function<void()>& checkpoint) {
    std::unique_lock lock(mutex_);
    wait_for(lock, [this] { return words_read_; }, checkpoint);
    if (reading_failed_)
        std::rethrow_exception(reading_failed_);
    return words_;
}

void BoxedPageProofs::prove(int p, QByteArray alone) {
    {
        const std::lock_guard lock(mutex_);
        to_prove_.emplace_back(p, std::move(alone));
    }
    wake_.notify_all();
}

void BoxedPageProofs::share_untouched(QByteArray written, std::vector<int> pages) {
    {
        const std::lock_guard lock(mutex_);
        written_ = std::move(written);
        untouched_ = std::move(pages);
        front_ = 0;
        back_ = untouched_.size();
    }
    wake_.notify_all();
}

int BoxedPageProofs::take_untouched() {
    const std::lock_guard lock(mutex_);
    return front_ < back_ ? untouched_[front_++] : -1;
}

void BoxedPageProofs::stop_untouched() {
    const std::lock_guard lock(mutex_);
    back_ = front_;
}

BoxedPageProofs::Outcome BoxedPageProofs::finish(const std::function<void()>& checkpoint) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    wake_.notify_all();
    wait_for(lock, [this] { return done_; }, checkpoint);
    return std::move(outcome_);
}

void BoxedPageProofs::run() {
    struct Done {
        BoxedPageProofs& self;
        ~Done() {
            {
                const std::lock_guard lock(self.mutex_);
                self.words_read_ = true;
                self.done_ = true;
            }
            self.wake_.notify_all();
        }
    } done{*this};
    auto stopped = [this] {
        const std::lock_guard lock(mutex_);
        return stop_;
    };
    try {
        // A scanned page's comparison decodes the original's picture and
        // the written one (25 MB each at 300 dpi), and the rereading draws
        // the written one again: both stay in the store, beside what is
        // left of the page before.
        const pdf::SeparateEngine engine(std::size_t{96} << 20);
        // Opened and closed within the engine's life.
        std::optional<pdf::Document> original;
        std::map<int, pdf::PageSnapshot> before;
        try {
            original = pdf::Document::open_source(original_);
            std::vector<std::string> words;
            for (const auto& [p, quads] : boxes_) {
                if (stopped())
                    return;
                const pdf::PageSnapshot snapshot = original->load_page(p).snapshot(quads);
                words.insert(words.end(), snapshot.words_under().begin(), snapshot.words_under().end());
                before.emplace(p, snapshot);
            }
            const std::lock_guard lock(mutex_);
            words_ = std::move(words);
            words_read_ = true;
        } catch (...) {
            const std::lock_guard lock(mutex_);
            reading_failed_ = std::current_exception();
            words_read_ = true;
            wake_.notify_all();
            return;
        }
        wake_.notify_all();

        ScanRereading rereading;
        std::map<int, Proven> proven;
        // The written file, for the pages without boxes: opened when shared.
        std::optional<pdf::Document> written;
        std::unique_ptr<pdf::WrittenCheck> untouched_check;
        std::optional<Unlike> unlike;
        bool taking = true;  // pages without boxes
        for (;;) {
            std::pair<int, QByteArray> next;
            int untouched = -1;
            QByteArray written_bytes;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] {
                    return stop_ || closed_ || !to_prove_.empty() || (taking && front_ < back_);
                });
                if (stop_)
                    return;
                if (!to_prove_.empty()) {
                    next = std::move(to_prove_.front());
                    to_prove_.pop_front();
                } else if (taking && front_ < back_) {
                    untouched = untouched_[--back_];
                    written_bytes = written_;
                } else {
                    break;
                }
            }
            if (untouched >= 0) {
                try {
                    if (!untouched_check) {
                        written = pdf::Document::open_bytes(written_bytes);
                        untouched_check = std::make_unique<pdf::WrittenCheck>(*original, *written, mark_);
                    }
                    pdf::PageComparison result = untouched_check->compare_page(untouched, {}, nullptr);
                    if (!result.proven())
                        unlike = Unlike{untouched, std::move(result), nullptr};
                } catch (const pdf::PdfError&) {
                    unlike = Unlike{untouched, {}, std::current_exception()};
                }
                // After one that differs this thread takes no more: the
                // pages before it are the caller's to compare.
                taking = !unlike;
                continue;
            }
            const auto [p, bytes] = std::move(next);
            const auto quads = boxes_.find(p);
            const auto snapshot = before.find(p);
            if (quads == boxes_.end() || snapshot == before.end())
                continue;
            try {
                const pdf::Document alone = pdf::Document::open_bytes(bytes);
                pdf::WrittenCheck check(*original, alone, mark_);
                pdf::PageComparison result = check.compare_page(p, quads->second, &snapshot->second, 0);
                if (result.proven() && result.pictures_under_boxes)
                    rereading.check(alone, 0, quads->second, p);
                proven.emplace(p, Proven{bytes, std::move(result)});
            } catch (const pdf::PdfError&) {
                // Left for the check of the written file.
            }
        }
        std::optional<std::string> reread;
        try {
            rereading.finish([&] {
                if (stopped())
                    throw pdf::Aborted("the save was cancelled");
            });
        } catch (const pdf::Aborted&) {
            return;
        } catch (const pdf::PdfError& e) {
            reread = e.what();
        }
        const std::lock_guard lock(mutex_);
        outcome_.pages = std::move(proven);
        outcome_.reread = std::move(reread);
        outcome_.untouched = std::move(unlike);
    } catch (...) {
        // No engine for this thread (memory refused): the save fails with
        // the reason, as when its own engine cannot be made.
        const std::lock_guard lock(mutex_);
        if (!words_read_)
            reading_failed_ = std::current_exception();
    }
}

}  // namespace korvane
