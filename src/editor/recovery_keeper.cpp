#include "editor/recovery_keeper.h"

#include "editor/editor.h"

#include <chrono>
#include <utility>

namespace korvane {

namespace {

constexpr int CHECK_INTERVAL_MS = 250;
constexpr auto WRITE_DELAY = std::chrono::milliseconds(500);

}  // namespace

RecoveryKeeper::RecoveryKeeper(Editor& editor, const QString& folder, QObject* parent)
    : QObject(parent),
      editor_(editor),
      folder_(folder),
      writer_(std::make_unique<recovery::Journal>(folder)),
      debounce_(WRITE_DELAY) {
    timer_.setInterval(CHECK_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    // A save or a new document: the record goes at once, not a tick later.
    connect(&editor_, &Editor::document_changed, this, [this] { check(); });
    timer_.start();
}

RecoveryKeeper::~RecoveryKeeper() {
    timer_.stop();
    // The window closes only once the work was saved or given up.
    writer_.remove();
}

recovery::View RecoveryKeeper::current_view() const {
    const PageRange visible = editor_.page_view().visible_pages();
    return recovery::View{visible.empty() ? 0 : visible.first, editor_.zoom_level()};
}

recovery::Snapshot RecoveryKeeper::snapshot() const {
    recovery::Snapshot s;
    if (editor_.current_file_path() && !editor_.current_file_path()->isEmpty())
        s.source_path = *editor_.current_file_path();
    s.source_identity = editor_.file_identity();
    s.document_bytes = editor_.document().original();  // shared, not copied
    s.annotations = editor_.annotations();
    s.view = current_view();
    return s;
}

void RecoveryKeeper::submit_now() {
    recovery::Snapshot s = snapshot();
    handed_ = s.annotations;
    handed_view_ = s.view;
    record_asked_ = true;
    writer_.submit(std::move(s));
}

void RecoveryKeeper::check() {
    const auto now = recovery::Debounce::Clock::now();
    if (!editor_.has_document() || !editor_.document_modified()) {
        // Nothing unsaved: no record stays.
        debounce_.clear();
        if (record_asked_) {
            writer_.remove();
            record_asked_ = false;
            handed_.reset();
        }
        report_off();
        return;
    }
    if (!record_asked_ || !handed_ || *handed_ != editor_.annotations() || handed_view_ != current_view())
        debounce_.changed(now);
    if (debounce_.take_due(now))
        submit_now();
    report_off();
}

void RecoveryKeeper::flush() {
    if (editor_.has_document() && editor_.document_modified()) {
        debounce_.clear();
        if (!record_asked_ || !handed_ || *handed_ != editor_.annotations() || handed_view_ != current_view())
            submit_now();
    } else {
        check();
    }
    writer_.wait_idle();
    report_off();
}

void RecoveryKeeper::adopt(std::unique_ptr<recovery::Journal> journal) {
    writer_.replace_journal(std::move(journal));
    // The adopted journal holds a record: it is rewritten at the next change
    // and removed once nothing is unsaved.
    record_asked_ = true;
    handed_.reset();
}

void RecoveryKeeper::report_off() {
    if (const std::optional<QString> reason = writer_.take_off_notice())
        emit recovery_off(folder_, *reason);
}

}  // namespace korvane
