// The recovery journal's writing side: a session's record, the debounce and
// the writer thread.
#include "editor/recovery.h"

#include "editor/recovery_internal.h"
#include "platform/pdf_engine.h"
#include "resources/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::recovery {

using namespace detail;

namespace {

QString state_home() {
    // A relative value is passed over, as it would name a different folder for each working
    // directory; ~/.local/state serves then, as it does when the variable is unset or empty.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return QDir::home().filePath(QStringLiteral(".local/state"));
}

// Seconds and nanoseconds joined into one integer, so that two stamps compare with a single ==: 2
// s and 5 ns give 2000000005.
std::int64_t modification_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool is_regular_of_size(const QString& path, std::int64_t size) {
    // lstat does not follow links, so a symbolic link fails S_ISREG whatever it points to. A
    // missing file gives false too. Only the size is compared, not the content.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::int64_t>(st.st_size) == size;
}

QString blob_name(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex()) + QLatin1String(BLOB_SUFFIX);
}

}  // namespace

QString default_folder() { return QDir(state_home()).filePath(QStringLiteral("korvane/recovery")); }

QString default_pictures_folder() {
    return QDir(state_home()).filePath(QStringLiteral("korvane/restored-pictures"));
}

QString new_session_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// QUuid also parses other spellings, such as one in braces or in capitals. Turning the parsed id
// back into text and comparing accepts just the form new_session_id() makes, so one session has
// one folder name, and the name cannot hold a path separator.
bool is_session_id(const QString& name) {
    const QUuid id = QUuid::fromString(name);
    return !id.isNull() && id.toString(QUuid::WithoutBraces) == name;
}

// --- Journal ---------------------------------------------------------------

Journal::Journal(QString folder, QString session_id) : folder_(std::move(folder)), session_(std::move(session_id)) {
    session_folder_ = QDir(folder_).filePath(session_);
    open_session();
}

Journal::~Journal() {
    // Without the lock the folder may be another window's, so nothing in it is touched.
    if (lock_fd_ < 0)
        return;
    // A folder with a record stays for take_over(). The removal comes before the close, while the
    // lock still keeps others out.
    if (!has_record())
        remove_session(session_folder_);
    ::close(lock_fd_);
}

std::unique_ptr<Journal> Journal::take_over(const QString& folder, const QString& session_id) {
    // Tested before the constructor runs, because open_session() calls make_private_folder() on
    // the path, and taking over is meant for a folder that already exists.
    if (!is_session_id(session_id) || !QFileInfo(QDir(folder).filePath(session_id)).isDir())
        return nullptr;
    std::unique_ptr<Journal> journal(new Journal(folder, session_id));
    // The record is looked for once the lock is held, since until then its holder could still
    // remove it. When the lock was won but there is no record, destroying the journal here also
    // removes the session folder.
    if (journal->lock_fd_ < 0 || !journal->has_record())
        return nullptr;
    return journal;
}

// Does nothing when the lock is already held. write() calls it each time, so a journal that could
// not open, or that was set aside, tries again at the next write.
bool Journal::open_session() {
    if (lock_fd_ >= 0)
        return true;
    if (!is_session_id(session_)) {
        turn_off(QStringLiteral("%1 is not a session id").arg(session_));
        return false;
    }
    if (const QString reason = make_private_folder(session_folder_); !reason.isEmpty()) {
        turn_off(reason);
        return false;
    }
    lock_fd_ = lock_session(session_folder_, &held_elsewhere_);
    if (lock_fd_ < 0) {
        turn_off(held_elsewhere_ ? QStringLiteral("%1 is in use by another window").arg(session_folder_)
                                 : QStringLiteral("cannot lock %1: %2")
                                       .arg(session_folder_, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Locked only after the last turn_off() above, which takes the same mutex itself.
    std::lock_guard lock(state_mutex_);
    on_ = true;
    return true;
}

void Journal::turn_off(const QString& reason) {
    std::lock_guard lock(state_mutex_);
    on_ = false;
    off_reason_ = reason;
}

bool Journal::is_on() const {
    std::lock_guard lock(state_mutex_);
    return on_;
}

QString Journal::off_reason() const {
    std::lock_guard lock(state_mutex_);
    return on_ ? QString() : off_reason_;
}

// Gives the reason once per journal: off_said_ is not cleared when a later write turns the journal
// on again, so a second failure is not announced.
std::optional<QString> Journal::take_off_notice() {
    std::lock_guard lock(state_mutex_);
    if (on_ || off_said_)
        return std::nullopt;
    off_said_ = true;
    return off_reason_;
}

bool Journal::has_record() const {
    return QFileInfo::exists(QDir(session_folder_).filePath(QLatin1String(RECORD_NAME)));
}

// The path comes from the digest, so a regular file of the right size there counts as the same
// content and is not written again. A copy cut short has another size and is replaced.
bool Journal::store_blob(const QByteArray& digest, const QByteArray& bytes, QString* error) {
    const QString path = blob_path(session_folder_, digest);
    if (is_regular_of_size(path, bytes.size()))
        return true;
    *error = write_synced(path, bytes);
    return error->isEmpty();
}

// Nothing with an empty error means the picture cannot be read and no copy is kept, which write()
// tolerates. Nothing with an error set means storing the copy failed, which turns the journal off.
std::optional<Journal::PictureBlob> Journal::picture_blob(const std::string& image_path, QString* error) {
    const QString path = QString::fromStdString(image_path);
    const auto known = pictures_.find(image_path);
    // An entry in pictures_ is not enough: its copy must still be in the session folder, or the
    // record would name a missing blob.
    const auto stored = [&]() -> std::optional<PictureBlob> {
        if (known != pictures_.end() && is_regular_of_size(blob_path(session_folder_, known->second.digest),
                                                            known->second.size))
            return known->second;
        return std::nullopt;
    };
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > MAX_PICTURE_BYTES)
        return stored();  // gone since: the bytes kept before stand
    // Same size and modification time: the file is not read again. If the stored copy has
    // vanished, control falls through and the file is read anew.
    if (known != pictures_.end() && known->second.size == st.st_size &&
        known->second.modified_ns == modification_ns(st)) {
        if (auto blob = stored())
            return blob;
    }
    const std::optional<QByteArray> bytes = json_file::read_regular_file(path, MAX_PICTURE_BYTES);
    if (!bytes)
        return stored();
    // The time was taken before the read. If the file is changed in between, the older stamp no
    // longer matches at the next write and the picture is read again.
    PictureBlob blob{bytes->size(), modification_ns(st), sha256(*bytes)};
    if (!store_blob(blob.digest, *bytes, error))
        return std::nullopt;
    pictures_[image_path] = blob;
    return blob;
}

bool Journal::write(const Snapshot& snapshot) {
    if (!open_session())
        return false;
    Record record;
    record.session = session_;
    record.written = QDateTime::currentDateTimeUtc();
    if (snapshot.source_path)
        record.source_path = QFileInfo(*snapshot.source_path).absoluteFilePath();
    record.source_identity = snapshot.source_identity;
    record.display_name = snapshot.display_name;
    record.annotations = snapshot.annotations;
    record.view = snapshot.view;

    std::vector<QString> keep{QLatin1String(RECORD_NAME)};
    QString error;
    const pdf::Source& source = snapshot.document_bytes;
    if (!source.isEmpty()) {
        // The file is enough when it holds exactly the bytes the objects
        // lie over.
        const bool file_holds_them = snapshot.source_path && snapshot.source_identity &&
                                     !snapshot.keep_document &&
                                     snapshot.source_identity->size == source.size() &&
                                     snapshot.source_identity->digest == source.digest();
        if (!file_holds_them) {
            if (source.size() > MAX_BLOB_BYTES) {
                turn_off(QStringLiteral("the document is too large to keep a copy of (%1 bytes)").arg(source.size()));
                return false;
            }
            // The source knows its digest (taken once); its bytes are read
            // only when no copy of them is stored yet.
            const QByteArray digest = source.digest();
            if (digest.isEmpty()) {
                turn_off(QStringLiteral("the document's copy cannot be read"));
                return false;
            }
            // store_blob() makes the same test, but its argument source.bytes() would be evaluated
            // first, reading the whole document even when a copy is stored.
            if (!is_regular_of_size(blob_path(session_folder_, digest), source.size())) {
                try {
                    if (!store_blob(digest, source.bytes(), &error)) {
                        turn_off(error);
                        return false;
                    }
                } catch (const pdf::PdfError& e) {
                    turn_off(QString::fromUtf8(e.what()));
                    return false;
                }
            }
            record.document = BlobRef{digest, source.size()};
            keep.push_back(blob_name(digest));
        }
    } else if (!snapshot.source_path) {
        turn_off(QStringLiteral("the work has neither a document nor a file"));
        return false;
    }

    std::set<std::string> seen;
    for (const Annotation& a : snapshot.annotations) {
        // A picture used by several objects is looked up and recorded once.
        if (!a.image_path || a.image_path->empty() || !seen.insert(*a.image_path).second)
            continue;
        const std::optional<PictureBlob> blob = picture_blob(*a.image_path, &error);
        if (!error.isEmpty()) {
            turn_off(error);
            return false;
        }
        if (blob)
            record.pictures.push_back(PictureRef{*a.image_path, BlobRef{blob->digest, blob->size}});
    }
    // Every picture placed in this session stays while it lives: an undo
    // may bring back an object whose file was deleted since.
    for (const auto& [path, blob] : pictures_)
        keep.push_back(blob_name(blob.digest));

    sync_folder(session_folder_);  // the blobs' names, before the record names them
    error = write_synced(QDir(session_folder_).filePath(QLatin1String(RECORD_NAME)), record_to_text(record));
    if (!error.isEmpty()) {
        turn_off(error);
        return false;
    }
    sync_folder(session_folder_);
    // Last on purpose: until the new record is in place, the old one may still name blobs that
    // keep leaves out. A failure further up returns before this and leaves those files alone.
    remove_session_files(session_folder_, keep, false);
    std::lock_guard lock(state_mutex_);
    // A write that succeeds turns a journal back on after an earlier failure.
    on_ = true;
    return true;
}

void Journal::remove() {
    if (lock_fd_ < 0)
        return;
    ::unlink(QFile::encodeName(QDir(session_folder_).filePath(QLatin1String(RECORD_NAME))).constData());
    // The record's removal is synced before any blob goes, so an interruption leaves spare blobs
    // and not a record naming missing ones.
    sync_folder(session_folder_);
    // Picture copies stay, as in write(), because an undo may still need them; a stored document
    // copy is not listed.
    std::vector<QString> keep;
    for (const auto& [path, blob] : pictures_)
        keep.push_back(blob_name(blob.digest));
    remove_session_files(session_folder_, keep, false);
}

QString Journal::set_aside() {
    const QString moved = detail::set_aside(session_folder_);
    // The lock is given up only once the folder has moved. pictures_ is emptied because the copies
    // it describes went with the folder; the next write() opens a new one under the same id.
    if (!moved.isEmpty() && lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        pictures_.clear();
    }
    return moved;
}

// --- Debounce --------------------------------------------------------------

void Debounce::changed(Clock::time_point now) {
    // Later changes do not push the deadline back. With a delay of 3 s, changes at 0, 1 and 2 s
    // are due at 3 s, not 5, so steady editing cannot put off a write for ever.
    if (!pending_since_)
        pending_since_ = now;
}

std::optional<Debounce::Clock::time_point> Debounce::due() const {
    if (!pending_since_)
        return std::nullopt;
    return *pending_since_ + delay_;
}

bool Debounce::take_due(Clock::time_point now) {
    if (!pending_since_ || now < *pending_since_ + delay_)
        return false;
    pending_since_.reset();
    return true;
}

// --- Writer ----------------------------------------------------------------

Writer::Writer(std::unique_ptr<Journal> journal) : journal_(std::move(journal)) {
    // Started in the body, when the members that run() uses are all constructed.
    thread_ = std::thread([this] { run(); });
}

Writer::~Writer() {
    {
        std::lock_guard lock(mutex_);
        // run() returns only when the queue is empty, so tasks already queued are still carried
        // out before join() returns.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Writer::submit(Snapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        // Only a write at the very end is replaced, which keeps the order: with [Write A],
        // submitting B leaves [Write B]; with [Write A, Replace], B is added third and goes to the
        // new journal.
        if (!tasks_.empty() && tasks_.back().kind == Task::Kind::Write) {
            tasks_.back().snapshot = std::move(snapshot);
            return;
        }
        Task task;
        task.kind = Task::Kind::Write;
        task.snapshot = std::move(snapshot);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void Writer::remove() {
    {
        std::lock_guard lock(mutex_);
        // Waiting writes are dropped, since the removal would undo them anyway.
        std::erase_if(tasks_, [](const Task& t) { return t.kind == Task::Kind::Write; });
        Task task;
        task.kind = Task::Kind::Remove;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void Writer::replace_journal(std::unique_ptr<Journal> journal) {
    {
        std::lock_guard lock(mutex_);
        Task task;
        task.kind = Task::Kind::Replace;
        task.journal = std::move(journal);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void Writer::wait_idle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: run() takes a task off before carrying it out, and busy_
    // covers that time.
    idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

bool Writer::is_on() const {
    std::lock_guard lock(mutex_);
    return journal_ && journal_->is_on();
}

std::optional<QString> Writer::take_off_notice() {
    std::lock_guard lock(mutex_);
    return journal_ ? journal_->take_off_notice() : std::nullopt;
}

void Writer::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Awake with nothing queued means stopping_ is set.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
        }
        // journal_ changes only here, on this thread: reading it unlocked is safe.
        std::unique_ptr<Journal> old;
        switch (task.kind) {
        case Task::Kind::Write:
            if (journal_)
                journal_->write(*task.snapshot);
            break;
        case Task::Kind::Remove:
            if (journal_)
                journal_->remove();
            break;
        case Task::Kind::Replace: {
            // With its record gone, the old journal's destructor finds none and removes the
            // session folder as well.
            if (journal_)
                journal_->remove();
            std::lock_guard lock(mutex_);
            old = std::exchange(journal_, std::move(task.journal));
            break;
        }
        }
        // busy_ is still set here, so wait_idle() also waits for this clean-up.
        old.reset();  // its folder goes, outside the lock
        std::lock_guard lock(mutex_);
        busy_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

}  // namespace korvane::recovery
