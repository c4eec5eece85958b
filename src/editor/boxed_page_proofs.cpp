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

// What the proofs' thread holds, all of it in its own engine (members go
// in reverse order: the comparisons before the documents they read).
struct BoxedPageProofs::Work {
    std::optional<pdf::Document> original;
    std::map<int, pdf::PageSnapshot> before;  // each boxed page as it stands
    ScanRereading rereading;
    std::map<int, Proven> proven;
    // The written file, for the pages without boxes: opened when shared.
    std::optional<pdf::Document> written;
    std::unique_ptr<pdf::WrittenCheck> untouched_check;
    std::optional<Unlike> unlike;  // the first of those that differs
};

void BoxedPageProofs::read_pages(Work& work) {
    work.original = pdf::Document::open_source(original_);
    std::vector<std::string> words;
    for (const auto& [p, quads] : boxes_) {
        const pdf::PageSnapshot snapshot = work.original->load_page(p).snapshot(quads);
        words.insert(words.end(), snapshot.words_under().begin(), snapshot.words_under().end());
        work.before.emplace(p, snapshot);
    }
    {
        const std::lock_guard lock(mutex_);
        words_ = std::move(words);
        words_read_ = true;
    }
    wake_.notify_all();
}

void BoxedPageProofs::prove_page(Work& work, int p, const QByteArray& bytes) {
    const auto quads = boxes_.find(p);
    const auto snapshot = work.before.find(p);
    if (quads == boxes_.end() || snapshot == work.before.end())
        return;
    try {
        const pdf::Document alone = pdf::Document::open_bytes(bytes);
        pdf::WrittenCheck check(*work.original, alone, mark_);
        pdf::PageComparison result = check.compare_page(p, quads->second, &snapshot->second, 0);
        if (result.proven() && result.pictures_under_boxes)
            work.rereading.check(alone, 0, quads->second, p);
        work.proven.emplace(p, Proven{bytes, std::move(result)});
    } catch (const pdf::PdfError&) {
        // Left for the check of the written file.
    }
}

void BoxedPageProofs::compare_untouched(Work& work, int p, const QByteArray& written) {
    try {
        if (!work.untouched_check) {
            work.written = pdf::Document::open_bytes(written);
            work.untouched_check = std::make_unique<pdf::WrittenCheck>(*work.original, *work.written, mark_);
        }
        pdf::PageComparison result = work.untouched_check->compare_page(p, {}, nullptr);
        if (!result.proven())
            work.unlike = Unlike{p, std::move(result), nullptr};
    } catch (const pdf::PdfError&) {
        work.unlike = Unlike{p, {}, std::current_exception()};
    }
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
    try {
        // A scanned page's comparison decodes the original's picture and
        // the written one (25 MB each at 300 dpi), and the rereading draws
        // the written one again: both stay in the store, beside what is
        // left of the page before.
        const pdf::SeparateEngine engine(std::size_t{96} << 20);
        Work work;
        read_pages(work);  // a failure goes to words_under()

        // The pages handed over first, then (once shared) the pages without
        // boxes from the end; after one of those that differs this thread
        // takes no more of them: the pages before it are the caller's.
        for (;;) {
            std::pair<int, QByteArray> next;
            int untouched = -1;
            QByteArray written;
            {
                std::unique_lock lock(mutex_);
                const bool taking = !work.unlike;
                wake_.wait(lock, [&] { return stop_ || closed_ || !to_prove_.empty() || (taking && front_ < back_); });
                if (stop_)
                    return;
                if (!to_prove_.empty()) {
                    next = std::move(to_prove_.front());
                    to_prove_.pop_front();
                } else if (taking && front_ < back_) {
                    untouched = untouched_[--back_];
                    if (!work.untouched_check)
                        written = written_;
                } else {
                    break;
                }
            }
            if (untouched >= 0)
                compare_untouched(work, untouched, written);
            else
                prove_page(work, next.first, next.second);
        }
        std::optional<std::string> reread;
        try {
            work.rereading.finish([this] {
                const std::lock_guard lock(mutex_);
                if (stop_)
                    throw pdf::Aborted("the save was cancelled");
            });
        } catch (const pdf::Aborted&) {
            return;
        } catch (const pdf::PdfError& e) {
            reread = e.what();
        }
        const std::lock_guard lock(mutex_);
        outcome_.pages = std::move(work.proven);
        outcome_.reread = std::move(reread);
        outcome_.untouched = std::move(work.unlike);
    } catch (...) {
        // The original cannot be read (or no engine can be made for this
        // thread): the save fails with the reason, from words_under(). A
        // failure after the words leaves nothing proven here: the written
        // file is then checked whole.
        const std::lock_guard lock(mutex_);
        if (!words_read_)
            reading_failed_ = std::current_exception();
    }
}

}  // namespace korvane
