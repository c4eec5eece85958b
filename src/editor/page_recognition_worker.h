#pragma once
// Reads the words of scanned pages in the background, for the censor
// selection (and whatever else offers a page's words) on pages whose text
// is a picture.
//
// The pages are jobs of a JobRunner of its own: a page takes seconds to
// read, and page images must not wait behind it. The jobs open their own
// engine document from the bytes they are given (shared read-only) and keep
// one text recogniser for every page (its language data loads once). A
// request replaces the jobs not started; the page under way is stopped when
// the request no longer lists it or is for another generation (another
// document). Results of another generation are never delivered.
//
// Created, called and destroyed on the GUI thread; results reach the
// delivery function there, from the event loop. Destruction stops the page
// under way at its next word and does not wait for the page.

#include "platform/job_runner.h"
#include "platform/pdf_engine.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

struct PageRecognitionResult {
    enum class Outcome {
        Recognised,   // words holds what was read (possibly nothing)
        NotNeeded,    // the page has usable text, or is no scan
        Unavailable,  // no language data on this machine
        Failed,       // the page could not be read (message says why)
    };
    std::uint64_t generation = 0;
    int page = -1;
    Outcome outcome = Outcome::Failed;
    std::vector<pdf::Word> words;  // page units
    std::string message;           // the engine's or the recogniser's reason
};

class PageRecognitionWorker {
public:
    using Deliver = std::function<void(PageRecognitionResult)>;

    // languages: Tesseract codes joined by '+' (ocr::languages_for).
    // Throws std::system_error when no thread can be had.
    PageRecognitionWorker(Deliver deliver, std::string languages);
    ~PageRecognitionWorker();
    PageRecognitionWorker(const PageRecognitionWorker&) = delete;
    PageRecognitionWorker& operator=(const PageRecognitionWorker&) = delete;

    // From now on the pages wanted are `pages` of `bytes`, in this order,
    // for `generation`.
    void request(std::uint64_t generation, const pdf::Source& bytes, const std::vector<int>& pages);
    // Drops every job and stops the page under way; the open document and
    // the recogniser are let go.
    void cancel();
    // No job queued and none under way.
    bool idle() const;

private:
    JobRunner runner_;
    JobQueue<PageRecognitionResult> queue_;  // after the runner, which must outlive it
    const std::string languages_;
};

}  // namespace korvane
