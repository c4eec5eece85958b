#pragma once
// The recovery journal: unsaved work kept on disk as it is made, so that a
// crash, the memory killer or a power cut loses at most the last second.
//
// Layout. Each window's session has a folder of its own under the recovery
// folder, named by the session's id (a UUID):
//   <folder>/<session>/record.json   the record (format below)
//   <folder>/<session>/<sha256>.blob the bytes it names: the document when
//                                    the record must hold it, each placed
//                                    picture once (deduplicated by digest)
//   <folder>/<session>/lock          locked (flock) while the session lives
// A record names its blobs by digest only, so it can never name a file
// outside its folder; each blob is checked against its digest when read.
// Blobs are written once per content, not at every record: a large
// document costs one write per session.
//
// Atomicity. A blob and then the record are each written to a temporary
// file in the session's folder, synced, renamed into place, and the folder
// synced. A record is renamed into place only once every blob it names is,
// and blobs it no longer names are removed only after it: a kill at any
// moment leaves the previous record or the new one, each complete.
//
// Sessions. The lock tells a living session (this process's other windows,
// or another instance) from one left by a run that ended: scan() offers
// only the latter. A lock goes with its process, whatever kills it.
//
// Threading. Snapshot is a plain value: the GUI thread fills one (a copy of
// the annotation list, the document's bytes shared, not copied) and hands it
// over; Journal does file work only, on one thread at a time, and Writer
// runs a Journal on a thread of its own, in order. scan(), discard() and the
// restore run at start, before any editing; they do file work on the
// calling thread (a digest of each source file named by a record).
//
// Failures never throw out of the write path: a folder that cannot be made
// or written, or a full disk, turns the journal off (is_on() false) with a
// reason the window says once; later writes try again, and the previous
// record stays as it was.

#include "editor/annotation.h"
#include "editor/file_identity.h"
#include "resources/translations.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::recovery {

// Version of the record format written here; a record of a later version is
// unreadable to this program (set aside, never guessed at).
inline constexpr int FORMAT_VERSION = 1;
// Largest record.json read (the annotation list: about 400 bytes an object).
inline constexpr std::int64_t MAX_RECORD_BYTES = 256LL << 20;
// Largest blob read back (a document or a picture).
inline constexpr std::int64_t MAX_BLOB_BYTES = 2LL << 30;
// Largest picture file read into a record; a larger one keeps its path only.
inline constexpr std::int64_t MAX_PICTURE_BYTES = 256LL << 20;

// $XDG_STATE_HOME/korvane/recovery (~/.local/state/korvane/recovery when the
// variable is unset or not absolute).
QString default_folder();
// Where restored pictures are written: $XDG_STATE_HOME/korvane/restored-pictures.
QString default_pictures_folder();

// A fresh session id: a UUID, lower case, without braces.
QString new_session_id();
// Whether name has the form of a session id (and so names a folder of ours).
bool is_session_id(const QString& name);

struct View {
    int page = 0;       // zero-based page index in view
    double zoom = 1.0;
    bool operator==(const View&) const = default;
};

// The work to keep, as the GUI thread hands it over.
struct Snapshot {
    // The document's file, absolute; none for a document from the Modify tab.
    std::optional<QString> source_path;
    // The file as last read or written by the program (at opening, or at
    // the last save); none when unknown.
    std::optional<FileIdentity> source_identity;
    // The bytes the objects lie over (EditorDocument::original()).
    // Shared, not copied. The record holds them when there is no path, when
    // they are not what source_identity describes (after a save the file
    // holds the objects drawn in, while the Editor still builds on the
    // original), or when keep_document is set.
    pdf::Source document_bytes;
    bool keep_document = false;
    // Shown in the restore question; the source's file name when empty.
    QString display_name;
    AnnotationList annotations;  // stacking order
    View view;
};

// One session's journal. Not thread-safe: one thread at a time (Writer's,
// in the program); is_on(), off_reason() and take_off_notice() may be asked
// from any thread.
class Journal {
public:
    // Opens or creates <folder>/<session_id> and locks it. When that fails
    // the journal is off; write() tries again.
    explicit Journal(QString folder, QString session_id = new_session_id());
    // Unlocks; the session's folder goes when it holds no record.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Takes over the record an earlier run left (after scan()): locks its
    // folder, so later writes replace that record. Null when another living
    // session holds it (another instance took it first) or it is gone.
    static std::unique_ptr<Journal> take_over(const QString& folder, const QString& session_id);

    const QString& session_id() const { return session_; }
    const QString& session_folder() const { return session_folder_; }

    // Writes the record for snapshot (see Atomicity above). False, with the
    // journal off, when it could not be written; the previous record stands.
    bool write(const Snapshot& snapshot);
    // Removes the record and its blobs (after a save, or "no" at the closing
    // question). The session stays locked for later writes.
    void remove();
    bool has_record() const;
    // Moves the session's folder aside as <id>.bad-<yyyyMMdd-HHmmss> (a
    // record that cannot be read); the journal then holds none and a later
    // write starts afresh. The new path, empty when it could not be moved.
    QString set_aside();

    // The recovery folder, for the "recovery off" message.
    const QString& folder() const { return folder_; }
    bool is_on() const;
    QString off_reason() const;
    // The reason, the first time the journal is off; empty ever after, so
    // that the window says it once.
    std::optional<QString> take_off_notice();

private:
    bool open_session();
    void turn_off(const QString& reason);
    struct PictureBlob;
    std::optional<PictureBlob> picture_blob(const std::string& path, QString* error);
    bool store_blob(const QByteArray& digest, const QByteArray& bytes, QString* error);

    QString folder_;
    QString session_;
    QString session_folder_;
    int lock_fd_ = -1;
    bool held_elsewhere_ = false;  // another living session holds the lock

    struct PictureBlob {
        std::int64_t size = 0;
        std::int64_t modified_ns = 0;
        QByteArray digest;
    };
    std::map<std::string, PictureBlob> pictures_;  // by image_path, once stored

    mutable std::mutex state_mutex_;
    bool on_ = false;
    QString off_reason_;
    bool off_said_ = false;
};

// What the restore question shows, and what discard and restore act on.
enum class SourceState {
    Unchanged,  // the file is as the record saw it (the same bytes)
    Changed,    // another program changed it since (or it cannot be read)
    Missing,    // it is gone
    NoPath,     // the document had no file (it came from the Modify tab)
};

struct RecordSummary {
    QString session_id;
    QString session_folder;
    QDateTime written;        // UTC
    QString file_name;        // the display name, else the source's file name; may be empty
    std::optional<QString> source_path;
    int object_count = 0;
    bool holds_document = false;  // the record keeps the document's bytes
    SourceState source_state = SourceState::NoPath;
    // Restoring is possible: the record holds the document, or its file is
    // there (changed or not).
    bool restorable() const { return holds_document || source_state == SourceState::Unchanged ||
                                     source_state == SourceState::Changed; }
};

struct ScanResult {
    std::vector<RecordSummary> records;  // newest first
    // Records that could not be read (damaged, of a later version, too
    // large): their folders were renamed <session>.bad-<yyyyMMdd-HHmmss>,
    // kept, never deleted. These are the new names.
    std::vector<QString> set_aside;
};

// The records that runs which ended left in folder. Sessions still alive are
// skipped; a session that ended before writing a record is tidied away.
// Never throws; a folder that cannot be read gives nothing.
ScanResult scan(const QString& folder);

// "Supprimer": removes the record and its folder. False when a living
// session holds it.
bool discard(const RecordSummary& record);

struct RestoredWork {
    // The document to open: document_bytes when not empty (the record's copy;
    // source_path then only names it), else the file at source_path as it is
    // now (source_state tells whether it changed since).
    std::optional<QString> source_path;
    std::optional<FileIdentity> source_identity;  // as the record saw the file
    QByteArray document_bytes;
    SourceState source_state = SourceState::NoPath;
    QString display_name;
    // In stacking order. A picture whose file no longer holds the bytes the
    // record kept (deleted, or changed) points at a copy written to the
    // pictures folder.
    AnnotationList annotations;
    View view;
    QDateTime written;
    // Image paths whose bytes could not be given back (the record had none
    // and the file is gone or changed); the objects keep the path.
    std::vector<std::string> pictures_lost;
};

struct RecoveryError : std::runtime_error {
    using std::runtime_error::runtime_error;
    QString set_aside_as;  // where the unreadable record now is; empty when not moved
};

// "Restaurer": reads the record the journal holds (take_over() first, so no
// other instance restores it too). Pictures are written to pictures_folder
// where needed. The record stays until the journal writes the restored work
// again or removes it. Throws RecoveryError when the record or a blob it
// needs is damaged; the record is then set aside and the journal holds none.
RestoredWork restore(Journal& journal, const QString& pictures_folder);

// "15 déc. 14:32" (French) or "Dec 15 14:32" (English): the record's time in
// local time for the restore question.
QString when_text(const QDateTime& written, const std::string& language);

// The restore question for a record, in the catalogue's language:
// "Restaurer le travail non enregistré sur « rapport.pdf » (47 objets,
// 15 déc. 14:32) ?", then, after a blank line, what restoring does when the
// file changed or is gone. A record without a file name is named by
// "doc_from_editor". language: the interface language's code ("fr", "en").
QString restore_question(const RecordSummary& record, const i18n::Catalogue& cat, const std::string& language);

// When to write: a write falls due one delay after the first change not yet
// written, however many changes follow (a long drag is still kept every
// second). Plain logic on injected time; the window drives it with a timer.
class Debounce {
public:
    using Clock = std::chrono::steady_clock;
    explicit Debounce(Clock::duration delay = std::chrono::seconds(1)) : delay_(delay) {}

    void changed(Clock::time_point now);
    // When the next write is due; empty when nothing waits.
    std::optional<Clock::time_point> due() const;
    // True once a write is due at now; the changes so far then count as
    // written (the caller takes a snapshot and hands it to the writer).
    bool take_due(Clock::time_point now);
    // Nothing waits any more (after a save, or when the work was discarded).
    void clear() { pending_since_.reset(); }

private:
    Clock::duration delay_;
    std::optional<Clock::time_point> pending_since_;
};

// Runs a journal on a thread of its own. Any thread may call it; work runs
// in the order asked. A snapshot not yet started is replaced by a newer one
// (only the latest matters); remove() drops those and removes the record
// after a write under way, so a record never outlives the save that made
// it useless. The destructor finishes what was asked, then joins.
class Writer {
public:
    explicit Writer(std::unique_ptr<Journal> journal);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void submit(Snapshot snapshot);
    void remove();
    // Replaces the journal (after a restore, by the taken-over one) once the
    // work asked before is done; the old journal's record is removed.
    void replace_journal(std::unique_ptr<Journal> journal);
    // Waits until everything asked so far is done (tests, and closing).
    void wait_idle();

    bool is_on() const;
    std::optional<QString> take_off_notice();

private:
    void run();

    struct Task {
        enum class Kind { Write, Remove, Replace } kind = Kind::Write;
        std::optional<Snapshot> snapshot;  // Write
        std::unique_ptr<Journal> journal;  // Replace
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::unique_ptr<Journal> journal_;  // swapped on the worker, under mutex_
    std::deque<Task> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korvane::recovery
