#pragma once
// A measuring probe for the side-by-side benchmark (bench/side_by_side.sh),
// switched on by the environment variable KORVANE_PROBE=<file>; without it
// nothing of this runs.
//
// A 10 ms timer on the GUI thread notes the longest gap between two of its
// ticks (how long input would have waited): over the whole run (window
// start-up included), while a file opens (from the first tick that sees it
// being read to the first pages sharp) and while the view scrolls, and at each tick what the pages
// in view show: their sharp image, a stand-in (stretched image of another
// zoom or small image), or a blank placeholder. From the first scroll of the
// view to the last, each tick is a frame; the file gets the share of frames
// with a blank page in view, with a stand-in in view, and the longest time
// a page stayed blank (or not sharp) while in view; also when the first
// pages were first shown sharp (wall clock, ms since 1970, for the script to
// compare with the time it started the program) and the process's peak
// resident memory; and whether the view has reached the end of the document
// (at_end, for the script to stop scrolling). Once a document shows, the
// probe gives the view the keyboard focus, as a click in it would. The file is rewritten four times a second and at exit,
// as "key: value" lines, by a thread of the probe's own, without syncing it
// to disk: a sync on the GUI thread waited up to 200 ms whenever the disk
// was writing back other files, and the probe measured its own stalls.
//
// Made, called and destroyed on the GUI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QTimer;

namespace korvane {

class Editor;
class Canvas;

class ResponseProbe : public QObject {
    Q_OBJECT
public:
    ResponseProbe(Editor& editor, Canvas& canvas, QString path, QObject* parent = nullptr);
    ~ResponseProbe() override;

    // The probe the environment asks for, or null.
    static ResponseProbe* from_environment(Editor& editor, Canvas& canvas, QObject* parent);

private:
    void tick();
    // Hands the figures as they stand to the file's thread.
    void write();
    void write_files();

    Editor& editor_;
    Canvas& canvas_;
    const QString path_;
    // The file's thread and what it is to write next.
    std::mutex file_mutex_;
    std::condition_variable file_wake_;
    std::optional<QByteArray> to_write_;
    bool closing_ = false;
    std::thread file_thread_;
    QTimer* timer_ = nullptr;
    QTimer* writer_ = nullptr;
    QElapsedTimer since_tick_;
    QElapsedTimer clock_;
    double longest_stall_ms_ = 0;
    double longest_stall_scrolling_ms_ = 0;
    double longest_stall_opening_ms_ = 0;
    // Gaps over 30 ms: when (ms since the probe began) and how long, the
    // first ones only; tick 0 is the first tick of the running event loop.
    std::vector<std::pair<std::int64_t, double>> stalls_;
    int ticks_ = 0;
    bool opening_seen_ = false;
    std::int64_t first_sharp_epoch_ms_ = -1;
    std::int64_t first_scroll_ms_ = -1;  // clock_ time
    std::int64_t last_scroll_ms_ = -1;
    long frames_ = 0, blank_frames_ = 0, stand_in_frames_ = 0;
    long scroll_steps_ = 0;
    bool focused_ = false;
    // Since when each page in view has shown no sharp image, and no image at all.
    std::map<int, std::int64_t> unsharp_since_, blank_since_;
    double longest_unsharp_ms_ = 0, longest_blank_ms_ = 0;
};

}  // namespace korvane
