#include "app/response_probe.h"

#include "canvas/canvas.h"
#include "editor/editor.h"
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace korvane {

ResponseProbe* ResponseProbe::from_environment(Editor& editor, Canvas& canvas, QObject* parent) {
    const QString path = qEnvironmentVariable("KORVANE_PROBE");
    if (path.isEmpty())
        return nullptr;
    // With a null parent the caller owns the probe and has to delete it.
    return new ResponseProbe(editor, canvas, path, parent);
}

ResponseProbe::ResponseProbe(Editor& editor, Canvas& canvas, QString path, QObject* parent)
    : QObject(parent), editor_(editor), canvas_(canvas), path_(std::move(path)) {
    file_thread_ = std::thread([this] { write_files(); });
    clock_.start();
    since_tick_.start();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start(10);
    writer_ = new QTimer(this);
    connect(writer_, &QTimer::timeout, this, [this] { write(); });
    writer_->start(250);
    connect(canvas_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const std::int64_t now = clock_.elapsed();
        // Scrolling before a document is there does not start the scroll measurements.
        if (first_scroll_ms_ < 0 && editor_.has_document())
            first_scroll_ms_ = now;
        last_scroll_ms_ = now;
        ++scroll_steps_;
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { write(); });
}

ResponseProbe::~ResponseProbe() {
    write();
    {
        // Set under the mutex so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        const std::lock_guard lock(file_mutex_);
        closing_ = true;
    }
    file_wake_.notify_all();
    // The worker uses this object's members, so it must end before they are destroyed.
    file_thread_.join();
}

void ResponseProbe::write_files() {
    for (;;) {
        QByteArray out;
        {
            std::unique_lock lock(file_mutex_);
            file_wake_.wait(lock, [this] { return to_write_ || closing_; });
            // Tests the slot, not the closing flag: a report still waiting at shutdown is written
            // before the thread ends.
            if (!to_write_)
                return;
            out = std::move(*to_write_);
            // Moving the bytes out leaves the optional set; without the reset the loop would write
            // again at once.
            to_write_.reset();
        }
        // Whole or not at all for the script reading it: a new file put in
        // the old one's place. A measuring aid: a figure missed is no reason
        // to disturb the window.
        const QString temporary = path_ + QStringLiteral(".new");
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size()) {
            // Closed before the rename so that buffered bytes are in the file when it takes its
            // final name.
            file.close();
            (void)::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path_).constData());
        }
    }
}

void ResponseProbe::tick() {
    // Lateness in ms beyond the 10 ms interval: 55 ms between two ticks gives a gap of 45.
    const double gap = static_cast<double>(since_tick_.nsecsElapsed()) / 1e6 - 10;
    since_tick_.restart();
    const std::int64_t now = clock_.elapsed();
    // A scroll counts as going on until a second has passed without a new scroll step.
    const bool scrolling = first_scroll_ms_ >= 0 && now - last_scroll_ms_ < 1000;
    longest_stall_ms_ = std::max(longest_stall_ms_, gap);
    if (gap > 30 && stalls_.size() < 40)
        stalls_.emplace_back(ticks_ == 0 ? -1 : now, gap);
    ++ticks_;
    if (scrolling)
        longest_stall_scrolling_ms_ = std::max(longest_stall_scrolling_ms_, gap);
    // Opening: from the first tick that sees a file being read until the
    // pages in view are first sharp.
    if (editor_.opening_document())
        opening_seen_ = true;
    if (opening_seen_ && first_sharp_epoch_ms_ < 0)
        longest_stall_opening_ms_ = std::max(longest_stall_opening_ms_, gap);

    const PageView& view = editor_.page_view();
    if (!editor_.has_document() || view.page_positions().empty())
        return;
    if (!focused_) {
        // The script's keys (Page Down) go to the view, as after a click in it.
        canvas_.setFocus();
        focused_ = true;
    }
    const PageRange visible = view.visible_pages();
    const std::vector<QImage>& shown = view.shown_images();
    // An empty visible range must not pass for a view that is all sharp.
    bool any_blank = false, any_stand_in = false, all_sharp = !visible.empty();
    std::map<int, std::int64_t> unsharp, blank;
    for (int n = visible.first; n <= visible.last; ++n) {
        const bool sharp = n < static_cast<int>(shown.size()) && !shown[std::size_t(n)].isNull();
        if (sharp)
            continue;
        all_sharp = false;
        const bool stand_in = view.shows_stand_in(n);
        // A page keeps the time it was first seen unsharp: noted at 1200 and still unsharp at
        // 1450, it gives 250 ms. Pages now sharp or out of view are not carried into the new map,
        // so their count starts afresh.
        unsharp[n] = unsharp_since_.count(n) ? unsharp_since_[n] : now;
        if (stand_in) {
            any_stand_in = true;
        } else {
            any_blank = true;
            blank[n] = blank_since_.count(n) ? blank_since_[n] : now;
        }
    }
    for (const auto& [n, since] : unsharp)
        longest_unsharp_ms_ = std::max(longest_unsharp_ms_, double(now - since));
    for (const auto& [n, since] : blank)
        longest_blank_ms_ = std::max(longest_blank_ms_, double(now - since));
    unsharp_since_ = std::move(unsharp);
    blank_since_ = std::move(blank);
    // Noted once, in wall-clock time, which another process can compare with its own clock.
    if (all_sharp && first_sharp_epoch_ms_ < 0)
        first_sharp_epoch_ms_ = QDateTime::currentMSecsSinceEpoch();
    if (scrolling) {
        ++frames_;
        if (any_blank)
            ++blank_frames_;
        else if (any_stand_in)
            ++stand_in_frames_;
    }
}

void ResponseProbe::write() {
    QByteArray out;
    auto line = [&](const char* key, double value) {
        out += key;
        out += ": ";
        out += QByteArray::number(value, 'f', 1);
        out += '\n';
    };
    line("first_sharp_epoch_ms", static_cast<double>(first_sharp_epoch_ms_));
    line("longest_stall_ms", longest_stall_ms_);
    line("longest_stall_opening_ms", longest_stall_opening_ms_);
    line("longest_stall_scrolling_ms", longest_stall_scrolling_ms_);
    line("scroll_steps", static_cast<double>(scroll_steps_));
    const QScrollBar* bar = canvas_.verticalScrollBar();
    // A view with nothing to scroll has a maximum of 0 and reports 0, not the end.
    line("at_end", bar->maximum() > 0 && bar->value() >= bar->maximum() ? 1 : 0);
    line("frames", static_cast<double>(frames_));
    line("blank_frames", static_cast<double>(blank_frames_));
    line("stand_in_frames", static_cast<double>(stand_in_frames_));
    line("longest_blank_ms", longest_blank_ms_);
    line("longest_unsharp_ms", longest_unsharp_ms_);
    line("peak_rss_kb", static_cast<double>(platform::peak_resident_kb()));
    // Each as time@gap, ms; a time of -1 is the first tick's gap (the
    // window's start-up: the event loop's first turn, its first paint).
    out += "stalls_over_30_ms:";
    for (const auto& [when, gap] : stalls_)
        out += ' ' + QByteArray::number(static_cast<qint64>(when)) + '@' + QByteArray::number(gap, 'f', 0);
    out += '\n';
    {
        const std::lock_guard lock(file_mutex_);
        // Replaces a report the worker has not yet taken; each holds the full figures, so the
        // newest is enough.
        to_write_ = std::move(out);
    }
    file_wake_.notify_all();
}

}  // namespace korvane
