#pragma once
// Draws thumbnails for the Modify tab without making the window wait.
//
// The tab asks for the pages it needs, those in view first; each request
// replaces every job not started yet, so scrolling on never leaves a backlog.
// Results come back as signals on the GUI thread, named by the source's
// identity: the receiver decides whether they still apply (a source removed
// or changed meanwhile must not get them).
//
// Two ways of running, behind this one interface:
// - GuiSlices: on the GUI thread, in slices of a few milliseconds between
//   events. A page that takes long to draw (a scan) holds the window that
//   long.
// - Worker: the jobs of a JobRunner (one worker thread), which open their
//   own documents (from the path, or from the shared bytes), never the GUI
//   thread's: each thread has its own engine context, but a document belongs
//   to one thread. cancel() and the destructor stop the thumbnail under way
//   through the engine's abort flag; the destructor joins the thread without
//   waiting for a whole page. The main window uses this one.
// Both keep at most a few source documents open, and close them once idle.

#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace korvane {

// Largest thumbnail (pixels): an absurdly large page is drawn smaller.
inline constexpr long long MAX_THUMBNAIL_PIXELS = 1'500'000;

struct ThumbnailJob {
    QString source;   // identity of the source (cache key), checked again before reading a file
    QString path;     // the file, when data is empty
    QByteArray data;  // the PDF's bytes (shared, never written)
    int page = 0;
    double scale = 0.28;
};

class ThumbnailRenderer : public QObject {
    Q_OBJECT
public:
    enum class Mode { GuiSlices, Worker };
    static std::unique_ptr<ThumbnailRenderer> create(Mode mode);
    ~ThumbnailRenderer() override = default;

    // Replaces every job not started yet; the first is done first.
    virtual void request(std::vector<ThumbnailJob> jobs) = 0;
    // Forgets the jobs not started yet and closes the open documents; the
    // worker also stops the thumbnail under way.
    virtual void cancel() = 0;
    // A document already opened for this source, which GuiSlices reuses
    // instead of reading the source again; Worker lets it go (it must not
    // share the GUI thread's documents).
    virtual void adopt_document(const QString& source, pdf::Document document);
    // True when no job is waiting or running.
    virtual bool idle() const = 0;

signals:
    void rendered(const QString& source, int page, double scale, const QImage& image);
    // source_unreadable: the source itself could not be read (gone, changed
    // since it was measured, damaged); otherwise only this page failed.
    void failed(const QString& source, int page, const QString& reason, bool source_unreadable);
};

// Shared by both modes: a few open documents, the most recent first.
class OpenSources {
public:
    explicit OpenSources(std::size_t capacity = 3) : capacity_(capacity) {}
    // The job's source, opened when needed. Throws pdf::PdfError; a file
    // whose identity no longer matches the job's is refused.
    const pdf::Document& get(const ThumbnailJob& job);
    void put(const QString& source, pdf::Document document);
    void forget(const QString& source);
    void clear() { open_.clear(); }
    bool empty() const { return open_.empty(); }

private:
    std::size_t capacity_;
    std::vector<std::pair<QString, pdf::Document>> open_;
};

// Draws one thumbnail. Throws pdf::PdfError (pdf::Aborted once abort, which
// may be null, is requested).
QImage render_thumbnail(const pdf::Document& document, int page, double scale,
                        const pdf::AbortFlag* abort = nullptr);

std::unique_ptr<ThumbnailRenderer> make_sliced_thumbnail_renderer();
std::unique_ptr<ThumbnailRenderer> make_worker_thumbnail_renderer();

}  // namespace korvane
