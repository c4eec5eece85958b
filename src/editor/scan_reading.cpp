/*
 * Keeps, for the open document, what reading each page gave, and hands the pages still wanted to a
 * worker. want() turns a list of pages into the pending list and sends it off; deliver() takes
 * each result back, files it under its page and reports it through changed_. Outside a running
 * call, asked_ equals done_ plus the size of pending_, which is what makes busy() end. Results
 * carry the generation they were asked under, and raising it is how reset() and stop() disown
 * those still on their way.
 */
#include "editor/scan_reading.h"

#include <algorithm>
#include <utility>

namespace korvane {

ScanReading::ScanReading(std::function<void(int page)> changed) : changed_(std::move(changed)) {}

ScanReading::~ScanReading() = default;

// Raising the generation first makes deliver() drop whatever the old document's reading still
// sends. The worker itself is kept for the next document, as is unavailable_.
void ScanReading::reset() {
    ++generation_;
    if (worker_)
        worker_->cancel();
    states_.clear();
    words_.clear();
    pending_.clear();
    done_ = asked_ = 0;
    last_failure_.clear();
    // The language data does not come back with another document.
}

void ScanReading::want(const pdf::Source& bytes, const std::vector<int>& pages,
                       const std::string& languages) {
    if (unavailable_ || bytes.isEmpty())
        return;
    // Pages asked before and no longer wanted go back to unread; the one
    // under way, if among them, stops.
    std::vector<int> wanted;
    // Example: with 3 and 4 pending and 4 and 5 now listed, page 3 is forgotten and asked_ falls
    // from 2 to 1, then page 5 brings it back to 2.
    for (int page : pending_) {
        if (std::find(pages.begin(), pages.end(), page) == pages.end()) {
            states_.erase(page);
            --asked_;
        }
    }
    for (int page : pages) {
        PageState& s = states_[page];
        if (s == PageState::Unknown) {
            s = PageState::Pending;
            ++asked_;
        }
        // Pages already read, found not to be scans or failed are passed over; a page listed twice
        // is queued once.
        if (s == PageState::Pending && std::find(wanted.begin(), wanted.end(), page) == wanted.end())
            wanted.push_back(page);
    }
    // A redraw asking for the same pages again must not restart the page under way.
    if (wanted == pending_ && worker_ && worker_languages_ == languages)
        return;
    pending_ = std::move(wanted);
    if (pending_.empty()) {
        if (worker_)
            worker_->cancel();
        return;
    }
    // The languages are fixed when a worker is made, so other languages need another worker; the
    // old one goes before the new one starts.
    if (!worker_ || worker_languages_ != languages) {
        worker_.reset();
        worker_ = std::make_unique<PageRecognitionWorker>(
            [this](PageRecognitionResult r) { deliver(std::move(r)); }, languages);
        worker_languages_ = languages;
    }
    worker_->request(generation_, bytes, pending_);
}

void ScanReading::stop() {
    if (worker_)
        worker_->cancel();
    for (int page : pending_)
        states_.erase(page);
    // Leaves asked_ equal to done_, so busy() turns false at once although no more results are
    // taken.
    asked_ -= static_cast<int>(pending_.size());
    pending_.clear();
    ++generation_;
}

ScanReading::PageState ScanReading::state(int page) const {
    const auto it = states_.find(page);
    return it == states_.end() ? PageState::Unknown : it->second;
}

const std::vector<pdf::Word>& ScanReading::words(int page) const {
    // Shared empty list, so that a page without words can still be answered by reference.
    static const std::vector<pdf::Word> none;
    const auto it = words_.find(page);
    return it == words_.end() ? none : it->second;
}

void ScanReading::deliver(PageRecognitionResult result) {
    using Outcome = PageRecognitionResult::Outcome;
    if (result.generation != generation_)
        return;
    const auto pending = std::find(pending_.begin(), pending_.end(), result.page);
    // A page dropped by a later want() may still come back under the same generation; it is no
    // longer counted in asked_, so it must not raise done_.
    if (pending == pending_.end())
        return;
    pending_.erase(pending);
    ++done_;
    switch (result.outcome) {
    case Outcome::Recognised:
        states_[result.page] = PageState::Read;
        // Pages read without finding words get no entry, so all_words() holds no empty lists.
        if (!result.words.empty())
            words_[result.page] = std::move(result.words);
        break;
    case Outcome::NotNeeded:
        states_[result.page] = PageState::NotScan;
        break;
    case Outcome::Unavailable:
        // Every other page would say the same: stop asking.
        unavailable_ = true;
        states_[result.page] = PageState::Failed;
        last_failure_ = result.message;
        for (int page : pending_)
            states_.erase(page);
        asked_ = done_;
        pending_.clear();
        if (worker_)
            worker_->cancel();
        break;
    case Outcome::Failed:
        states_[result.page] = PageState::Failed;
        last_failure_ = result.message;
        break;
    }
    // Called last, when state, words and counts already agree, so the callback may query them.
    if (changed_)
        changed_(result.page);
}

}  // namespace korvane
