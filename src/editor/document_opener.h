#pragma once
// Opens the Editor's documents from files in the background: the file is
// read, opened by the engine and its page sizes measured on a worker thread
// of its own, so that a large scan never holds up the window while it loads.
//
// One file at a time: a newer open replaces an older one still in flight,
// whose result is never delivered (its read stops between chunks). The
// opened EditorDocument is handed over whole to the GUI thread with the
// result; the worker never touches it again.
//
// Created, called and destroyed on the GUI thread; results are handed to the
// delivery function there, from the event loop. Destruction stops a read
// under way and joins the thread: nothing is delivered after it.

#include "editor/editor_document.h"
#include "editor/file_identity.h"
#include "platform/job_runner.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace korvane {

struct OpenedDocument {
    std::uint64_t request = 0;  // the open() call it answers
    QString path;
    std::optional<EditorDocument> document;  // set when the file opened
    std::optional<FileIdentity> identity;    // the file as read, when it can be looked at
    QString error;                           // the reason when it did not
    bool ok() const { return document.has_value(); }
};

class DocumentOpener {
public:
    using Deliver = std::function<void(OpenedDocument)>;

    // Throws std::system_error when no thread can be had.
    explicit DocumentOpener(Deliver deliver);
    ~DocumentOpener();
    DocumentOpener(const DocumentOpener&) = delete;
    DocumentOpener& operator=(const DocumentOpener&) = delete;

    // Starts reading path; an open still in flight is given up. Returns the
    // number of this request, which its result carries.
    std::uint64_t open(const QString& path);
    // Gives up the open in flight, if any: nothing more is delivered.
    void cancel();
    // An open was asked for and its result has not been delivered yet.
    bool pending() const { return pending_; }

private:
    JobRunner runner_;
    JobQueue<OpenedDocument> queue_;  // after the runner, which must outlive it
    std::uint64_t next_request_ = 1;
    bool pending_ = false;
};

}  // namespace korvane
