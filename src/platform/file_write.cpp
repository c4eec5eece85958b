// Writing finished files to disk without ever leaving a half-written one.
#include "platform/file_write.h"
#include "platform/pdf_engine.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::pdf {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw PdfError(message.toStdString());
}

// Writes every byte at the file's start, cuts the file to that length and
// forces it to the disk. Returns the reason of the first step that failed,
// empty on success.
QString overwrite(QFile& file, const QByteArray& bytes) {
    if (!file.seek(0))
        return file.errorString();
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    // A write may take only part of the data, so the rest is offered again. A result of 0 counts
    // as a failure, otherwise the loop could turn forever.
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0)
            return file.errorString().isEmpty() ? QStringLiteral("short write") : file.errorString();
        data += n;
        left -= n;
    }
    // Cutting comes after writing: 60 new bytes over 100 old ones would otherwise leave 40 old
    // bytes at the end.
    if (!file.resize(bytes.size()) || !file.flush())
        return file.errorString();
    // flush() only hands the data to the system; fsync waits until it is on the disk, which
    // write_in_place relies on before it removes the kept copy.
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// SHA-256 as hexadecimal text. Records store it for the old and the new content, so that a later
// start can tell which of them the destination holds.
QString digest_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Syncs a folder, so that a rename or a removal in it survives a crash.
void sync_folder(const QString& folder) {
    // Best effort: a folder that cannot be opened or synced is not reported, as the files
    // themselves are already written.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// A new file, complete and synced before it takes its name.
QString write_synced(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The temporary file is synced before commit() renames it; otherwise a crash could leave the
    // final name on incomplete content.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("short write") : reason;
    }
    if (!file.commit())
        return file.errorString();
    sync_folder(QFileInfo(path).absolutePath());
    return {};
}

// Sets *error only on failure and never clears it, so callers pass an empty string and test it
// afterwards. An empty file is a success with no bytes.
QByteArray read_all(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return bytes;
}

// Written into each record; interrupted_writes passes over records carrying another number.
constexpr int kRecordVersion = 1;

}  // namespace

QString kept_copies_folder() {
    // A relative XDG_STATE_HOME is treated as unset, since it would depend on the current folder.
    // The folder is only named here; write_in_place creates it.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("korvane/kept"));
}

// The order carries the guarantee: read the old content, keep it, record it, and only then touch
// the destination. Until overwrite() starts, a failure leaves the destination's content as it was.
void write_in_place(const QString& path, const QByteArray& bytes, const QString& kept_folder) {
    QFile file(path);
    // ReadWrite does not empty the file on opening as WriteOnly would, so the old content can
    // still be read through the same handle.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail("cannot write " + path + ": " + file.errorString());
    // A short read must stop here: the kept copy would be incomplete, and so would the content put
    // back after a failure.
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError || old.size() != file.size())
        fail("cannot read " + path + " before writing it in place: " + file.errorString());

    // The old content, complete and synced under a name of its own, and a
    // record naming it and the destination, before the destination is
    // touched.
    if (!QDir().mkpath(kept_folder))
        fail("cannot keep a copy of " + path + " before writing it in place: cannot make " + kept_folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Copy and record share one stem: "report.v2.pdf" gives "report.v2-", then the UTC time to the
    // millisecond, then .pdf or .json.
    const QString stem = QFileInfo(path).completeBaseName() + QLatin1Char('-') +
                         now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString copy = QDir(kept_folder).filePath(stem + QStringLiteral(".pdf"));
    const QString record = QDir(kept_folder).filePath(stem + QStringLiteral(".json"));
    // The copy is written before the record, so a record never names a copy that is not complete
    // yet.
    if (const QString reason = write_synced(copy, old); !reason.isEmpty())
        fail("cannot keep a copy of " + path + " in " + kept_folder + " before writing it in place: " + reason);
    // Both digests are taken before the destination changes, because after an interruption the new
    // content exists nowhere else to compare with.
    const nlohmann::json r = {{"version", kRecordVersion},
                              {"destination", QFileInfo(path).absoluteFilePath().toStdString()},
                              {"copy", QFileInfo(copy).fileName().toStdString()},
                              {"when", now.toString(Qt::ISODateWithMs).toStdString()},
                              {"old_digest", digest_of(old).toStdString()},
                              {"new_digest", digest_of(bytes).toStdString()}};
    if (const QString reason = write_synced(record, QByteArray::fromStdString(r.dump(2))); !reason.isEmpty()) {
        // Without its record the copy would not be found by interrupted_writes, and the
        // destination is still untouched, so the copy can go.
        QFile::remove(copy);
        fail("cannot keep a copy of " + path + " in " + kept_folder + " before writing it in place: " + reason);
    }

    // From here until overwrite() succeeds, the destination may hold a mix of new and old bytes;
    // copy and record cover that span.
    const QString reason = overwrite(file, bytes);
    if (reason.isEmpty()) {
        // The record goes before the copy, so that a process killed between the two leaves no
        // record whose copy is missing.
        QFile::remove(record);
        QFile::remove(copy);
        sync_folder(kept_folder);
        return;
    }
    // Puts back the content held in memory. Copy and record stay until that has reached the disk;
    // if it fails too, both remain for interrupted_writes to find.
    const QString undo = overwrite(file, old);
    if (undo.isEmpty()) {
        QFile::remove(record);
        QFile::remove(copy);
        fail("cannot write " + path + ": " + reason + "; its previous content was put back");
    }
    fail("cannot write " + path + ": " + reason + "; its previous content could not be put back (" + undo +
         "), a copy is kept in " + copy);
}

std::vector<InterruptedWrite> interrupted_writes(const QString& kept_folder) {
    std::vector<InterruptedWrite> out;
    const QDir dir(kept_folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        // A record is a few short fields; anything above 64 KiB is not read into memory.
        if (!info.isFile() || info.size() > 64 * 1024)
            continue;
        QString error;
        const QByteArray text = read_all(info.filePath(), &error);
        // The last argument turns exceptions off: malformed text gives a discarded value, which
        // fails the is_object() test below. That test has to come first, since value() throws on
        // anything but an object.
        const nlohmann::json r = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr,
                                                       false);
        if (!r.is_object() || r.value("version", 0) != kRecordVersion || !r.contains("destination") ||
            !r["destination"].is_string() || !r.contains("copy") || !r["copy"].is_string())
            continue;
        InterruptedWrite w;
        w.record = info.filePath();
        w.destination = QString::fromStdString(r["destination"].get<std::string>());
        // The copy's name only: a record cannot point outside its folder.
        w.kept_copy = dir.filePath(QFileInfo(QString::fromStdString(r["copy"].get<std::string>())).fileName());
        w.when = QDateTime::fromString(QString::fromStdString(r.value("when", std::string())), Qt::ISODateWithMs);
        if (!QFileInfo(w.kept_copy).isFile())
            continue;
        // A destination that is gone or unreadable gets an empty digest, which matches neither
        // recorded one, so the state stays Damaged. When old and new content are the same, New is
        // chosen; settling treats both alike.
        const QByteArray now = read_all(w.destination, &error);
        const QString digest = error.isEmpty() ? digest_of(now) : QString();
        if (digest == QString::fromStdString(r.value("new_digest", std::string())))
            w.state = InterruptedWrite::State::New;
        else if (digest == QString::fromStdString(r.value("old_digest", std::string())))
            w.state = InterruptedWrite::State::Old;
        out.push_back(std::move(w));
    }
    // The folder was listed by name, and names begin with the document's, so that order says
    // nothing about time.
    std::sort(out.begin(), out.end(), [](const InterruptedWrite& a, const InterruptedWrite& b) { return a.when < b.when; });
    return out;
}

void restore_kept_copy(const InterruptedWrite& write) {
    QString error;
    const QByteArray old = read_all(write.kept_copy, &error);
    if (!error.isEmpty())
        fail("cannot read " + write.kept_copy + ": " + error);
    // The copy is already wholly in memory. If this throws, the line after it is not reached, so
    // record and copy stay for another try. Where the folder takes no new file, this goes through
    // write_in_place, which keeps the damaged content in turn.
    write_file_atomically(write.destination, old);
    forget_interrupted_write(write, false);
}

void forget_interrupted_write(const InterruptedWrite& write, bool keep_copy) {
    QFile::remove(write.record);
    if (!keep_copy)
        QFile::remove(write.kept_copy);
    sync_folder(QFileInfo(write.record).absolutePath());
}

// Old means the write never took effect or was undone, New that only the clean-up was missing; in
// both cases the destination is whole and the copy is of no more use. Damaged writes keep their
// files and are returned oldest first.
std::vector<InterruptedWrite> settle_interrupted_writes(const QString& kept_folder) {
    std::vector<InterruptedWrite> left;
    for (InterruptedWrite& w : interrupted_writes(kept_folder)) {
        if (w.state == InterruptedWrite::State::Damaged)
            left.push_back(std::move(w));
        else
            forget_interrupted_write(w, false);
    }
    return left;
}

int link_count(const QString& path) {
    // stat follows symbolic links, so the names counted are those of the file linked to.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 1;
    return static_cast<int>(st.st_nlink);
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isDir())
        fail(path + ": is a directory");
    // The bytes go to a temporary file beside the destination, which keeps its old content until
    // commit() renames over it.
    QSaveFile file(path);
    // Unbuffered: every write reaches the file system at once, so a short
    // write is seen here and not lost in a flush that commit() may overlook.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Writing in place is the fallback for one case only: an existing, writable file in a
        // folder that is not. Other failures, such as a missing folder, are reported.
        if (info.isFile() && info.isWritable() && !QFileInfo(info.absolutePath()).isWritable()) {
            write_in_place(path, bytes, kept_copies_folder());
            return;
        }
        fail("cannot write " + path + ": " + file.errorString());
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0) {
            const QString reason = file.errorString();
            // Discards the temporary file; the destination has not been touched.
            file.cancelWriting();
            fail("cannot write " + path + ": " + (reason.isEmpty() ? QStringLiteral("short write") : reason));
        }
        data += n;
        left -= n;
    }
    if (!file.commit())
        fail("cannot write " + path + ": " + file.errorString());
}

}  // namespace korvane::pdf
