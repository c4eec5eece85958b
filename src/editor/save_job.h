#pragma once
// A save as one piece of work that can run on any thread: the output built
// from the original bytes and the objects (build_saved_pdf, with its
// check), then written atomically over the destination. It touches nothing
// of the Editor: everything it needs is copied into the request.
//
// SaveWorker runs it on a thread of its own, so the window repaints and
// answers while a long document is redacted and checked. Its progress and
// its end come back to the GUI thread through the event loop. A cancel is
// seen between pages and just before the write: once the write has begun,
// the save goes to its end and reports success; before it, the destination
// is left exactly as it was.
//
// Threading: SaveWorker is created, called and destroyed on the GUI thread;
// run_save may run anywhere. Destroying the worker stops the save under way
// (the destination stays as it was unless the write had begun) and joins
// its thread; nothing is delivered afterwards.

#include "editor/annotation.h"
#include "editor/file_identity.h"
#include "editor/save_pipeline.h"
#include "platform/job_runner.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {

struct SaveRequest {
    pdf::Source original;        // the document's bytes as opened
    // The objects in stacking order, shared read-only with whoever waits on
    // the save (it compares them with the objects when the save ends).
    std::shared_ptr<const AnnotationList> annotations;
    QString destination;
    bool compress_images = true;
    // Called on the save's thread at each page of each pass and just before
    // the write, before the cancel is looked at (a test holds the save there).
    std::function<void()> checkpoint;
    // The file the destination must still be (read or written here), unless
    // the user already agreed to write over it: another program's changes
    // are not overwritten without a word. It is compared on a thread of its
    // own while the output is built (a digest of the whole file); when
    // writing would lose those changes, nothing is written and the outcome
    // says ChangedElsewhere.
    std::optional<FileIdentity> unchanged_since;
};

struct SaveOutcome {
    enum class Status { Saved, Failed, Cancelled, ChangedElsewhere };
    Status status = Status::Failed;
    QString destination;
    QString failure;  // the cause, for Failed
    pdf::Source saved;  // what was written, for Saved
    SaveReport report;
    // The destination as written (compared before the next save over it).
    std::optional<FileIdentity> identity;
};

// Builds, checks and writes. progress(done, total) is told after each page
// step (see SaveSettings::progress); cancelled() is asked at each page and
// before the write. Never throws: a failure is in the outcome.
SaveOutcome run_save(const SaveRequest& request, const std::function<void(int, int)>& progress,
                     const std::function<bool()>& cancelled);

class SaveWorker {
public:
    using Progress = std::function<void(int done, int total)>;
    using Done = std::function<void(SaveOutcome)>;
    // Throws std::system_error when no thread can be had.
    SaveWorker(Progress progress, Done done);
    ~SaveWorker();
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;

    // One save at a time: false (nothing started) while one is under way.
    bool start(SaveRequest request);
    // Asks the save under way to stop; its outcome (Cancelled, or Saved when
    // the write had begun) still comes through `done`.
    void cancel();
    bool busy() const { return busy_; }

private:
    struct Event;
    void deliver(Event event);

    Progress progress_;
    Done done_;
    bool busy_ = false;
    std::unique_ptr<GuiMailbox<Event>> mailbox_;
    // Where the save's thread posts (steps and the outcome, in order).
    std::shared_ptr<MailboxSink<Event>> sink_;
    std::shared_ptr<std::atomic<bool>> stop_;  // the save under way's
    // Last: its thread goes first. Scheduled as the window is: the user
    // waits on the save.
    JobRunner runner_;
    JobRunner::Lane lane_ = 0;
};

}  // namespace korvane
