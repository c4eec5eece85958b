// File work in a recovery session's folder: synced writes, the lock, blobs.
#include "editor/recovery_internal.h"

#include "resources/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::recovery::detail {

namespace {

// Takes the error number as an argument, so callers can save errno before a later call, such as
// close, overwrites it.
QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

QString make_private_folder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    // An existing folder is accepted as it is, with its permissions unchanged; mode 0700 applies
    // only to folders created here.
    if (::stat(QFile::encodeName(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? QString() : QStringLiteral("%1 is not a folder").arg(clean);
    const QString parent = QFileInfo(clean).absolutePath();
    // Missing parents are made first. For /a/b/c with only /a present, the calls create /a/b and
    // then /a/b/c. The root is its own parent, which ends the recursion.
    if (parent != clean) {
        if (QString reason = make_private_folder(parent); !reason.isEmpty())
            return reason;
    }
    // EEXIST is accepted because another instance may create the same folder between the stat and
    // this call.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

QString blob_path(const QString& session_folder, const QByteArray& digest) {
    return QDir(session_folder).filePath(QString::fromLatin1(digest.toHex()) + QLatin1String(BLOB_SUFFIX));
}

void sync_folder(const QString& folder) {
    // A rename or removal is a change to the folder, so the folder itself needs the fsync.
    // Failures are ignored, and callers get no sign of them.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

QString write_synced(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside its target because rename is atomic only within one file
    // system. The random suffix and O_EXCL keep a leftover from an interrupted write from being
    // reused.
    const QString temp = path + QLatin1String(TEMP_MARK) +
                         QString::number(QRandomGenerator::global()->generate64(), 16);
    const QByteArray temp_native = native(temp);
    const int fd = ::open(temp_native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(temp, system_reason(errno));
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    int error = 0;
    while (left > 0) {
        // Writes at most 16 MiB at a time. A call may take fewer bytes than asked, so the pointer
        // and the remainder advance by what was really written.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(left, 1 << 24)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // Without this, a write that makes no progress would loop for ever.
        if (n == 0) {
            error = EIO;
            break;
        }
        data += n;
        left -= n;
    }
    // The data must be on disk before the rename; otherwise a power cut could leave the final name
    // on an incomplete file. Each step runs only if no error came before, except close, which
    // always runs. The first error is the one reported.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp_native.constData(), native(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp_native.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, system_reason(error));
    }
    return {};
}

int lock_session(const QString& session_folder, bool* busy) {
    *busy = false;
    const QByteArray path = native(QDir(session_folder).filePath(QLatin1String(LOCK_NAME)));
    // A lock file removed by the session that held it between our open and
    // our lock is not the session's lock any more: open again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        // flock belongs to the open file, not to the process, so two windows of one program
        // exclude each other as well. LOCK_NB makes a held lock fail at once instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *busy = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        struct stat held {}, named {};
        // Compares the locked file with the one the path names now, by device and inode. If they
        // differ, another session could lock the new file at the same time, so this descriptor is
        // dropped.
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

void remove_session_files(const QString& session_folder, const std::vector<QString>& keep, bool remove_lock) {
    const QDir dir(session_folder);
    // Hidden and system entries are listed too, so that nothing is left to stop the folder's
    // removal later. Subfolders are not listed and stay. Temporary files of interrupted writes go
    // here as well, not being in keep.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (std::find(keep.begin(), keep.end(), name) != keep.end())
            continue;
        if (name == QLatin1String(LOCK_NAME) && !remove_lock)
            continue;
        ::unlink(native(dir.filePath(name)).constData());
    }
}

void remove_session(const QString& session_folder) {
    // The lock file goes too, so the caller should hold the lock. rmdir succeeds only on an empty
    // folder, so a folder with anything left in it remains.
    remove_session_files(session_folder, {}, true);
    ::rmdir(native(session_folder).constData());
    sync_folder(QFileInfo(session_folder).absolutePath());
}

std::optional<QByteArray> read_blob(const QString& session_folder, const BlobRef& blob, QString* reason) {
    const QString path = blob_path(session_folder, blob.digest);
    // The size comes from the record, so it is checked before it serves as the limit for reading.
    if (blob.size < 0 || blob.size > MAX_BLOB_BYTES) {
        *reason = QStringLiteral("%1: size %2 is beyond the limit").arg(path).arg(blob.size);
        return std::nullopt;
    }
    // Never through a link: a record names files of its own folder only.
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, system_reason(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::int64_t>(st.st_size) != blob.size) {
        *reason = QStringLiteral("%1: not a file of %2 bytes").arg(path).arg(blob.size);
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = json_file::read_regular_file(path, blob.size);
    // The file may have changed since lstat, so the length is compared again on the bytes really
    // read.
    if (!bytes || bytes->size() != blob.size) {
        *reason = QStringLiteral("%1: cannot be read whole").arg(path);
        return std::nullopt;
    }
    if (sha256(*bytes) != blob.digest) {
        *reason = QStringLiteral("%1: its bytes do not match its digest").arg(path);
        return std::nullopt;
    }
    return bytes;
}

QString set_aside(const QString& session_folder) {
    const QString base = QDir::cleanPath(session_folder) + QStringLiteral(".bad-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Two moves within one second would get the same name, so the second takes "-2", and so on up
    // to "-99". lstat also counts a broken link as a name in use.
    for (int n = 1; n < 100; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        struct stat st {};
        if (::lstat(native(target).constData(), &st) == 0)
            continue;
        // An open lock file moves along with the folder and stays locked; Journal::set_aside()
        // closes it afterwards.
        if (::rename(native(session_folder).constData(), native(target).constData()) != 0)
            return {};
        sync_folder(QFileInfo(target).absolutePath());
        return target;
    }
    return {};
}

}  // namespace korvane::recovery::detail
