/*
 * Identifies a file by size, modification time and digest, and tells later whether the file at a
 * path still matches. open_regular sorts the path into a Looked result, read_identity hashes the
 * open descriptor and accepts the digest only if size and time held still, and changed_since turns
 * both into a FileChange. The question before a save is then a plain test on that value. No state
 * is kept between calls; the caller holds the earlier FileIdentity.
 */
#include "editor/file_identity.h"

#include <optional>

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

std::int64_t modified_ns_of(const struct stat& st) {
    // Widened to 64 bits before the multiplication; 5 s and 20 ns give 5000000020.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

enum class Looked { Regular, Missing, Other, Unreadable };

// Opens path for reading when it is a regular file: never blocks on a FIFO
// put in place between the look and the open, and never opens a device.
Looked open_regular(const QString& path, int* fd_out, struct stat* st_out) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty())
        return Looked::Missing;
    // ENOTDIR means a parent in the path is not a directory, so nothing can be there: Missing,
    // like ENOENT. Other errors leave the file's presence unknown.
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Looked::Missing : Looked::Unreadable;
    if (!S_ISREG(st.st_mode))
        return Looked::Other;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? Looked::Missing : Looked::Unreadable;
    // Checked again on the descriptor, since the path may lead to something else after stat. These
    // values belong to the file really opened, and the caller has a descriptor to close only when
    // Regular is returned.
    if (::fstat(fd, st_out) != 0 || !S_ISREG(st_out->st_mode)) {
        ::close(fd);
        return Looked::Other;
    }
    *fd_out = fd;
    return Looked::Regular;
}

// Digest of everything fd holds from its start; false on a read error.
bool digest_fd(int fd, QByteArray* digest) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(n)));
    }
    *digest = hash.result();
    return true;
}

struct Reading {
    Looked looked = Looked::Missing;
    FileIdentity identity;
};

// Reads the file whole; a file that changes while it is read is read again.
Reading read_identity(const QString& path) {
    Reading r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = -1;
        struct stat before {};
        r.looked = open_regular(path, &fd, &before);
        if (r.looked != Looked::Regular)
            return r;
        QByteArray digest;
        struct stat after {};
        const bool read = digest_fd(fd, &digest) && ::fstat(fd, &after) == 0;
        ::close(fd);
        if (!read) {
            r.looked = Looked::Unreadable;
            return r;
        }
        // Equal size and time on both sides of the read tie the digest to them. If the file grows
        // from 100 to 120 bytes meanwhile, the digest may mix two states, so it is dropped and the
        // next attempt starts over.
        if (before.st_size == after.st_size && modified_ns_of(before) == modified_ns_of(after)) {
            r.identity = FileIdentity{static_cast<std::int64_t>(after.st_size), modified_ns_of(after),
                                      digest};
            return r;
        }
    }
    // Every attempt saw a change. Unreadable carries through changed_since, so a save asks first.
    r.looked = Looked::Unreadable;
    return r;
}

}  // namespace

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::optional<FileIdentity> identify_file(const QString& path) {
    const Reading r = read_identity(path);
    if (r.looked != Looked::Regular)
        return std::nullopt;
    return r.identity;
}

std::optional<FileIdentity> identity_of_read_file(const QString& path, const pdf::Source& read) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<std::int64_t>(st.st_size), modified_ns_of(st), read.digest()};
}

namespace {

// What a look that found no regular file to read says of the change.
std::optional<FileChange> change_when_not_regular(Looked looked) {
    switch (looked) {
    case Looked::Missing:
        return FileChange::Missing;
    case Looked::Other:
        return FileChange::Changed;
    case Looked::Unreadable:
        return FileChange::Unreadable;
    case Looked::Regular:
        break;
    }
    return std::nullopt;
}

}  // namespace

FileChange changed_since(const FileIdentity& then, const QString& path) {
    int fd = -1;
    struct stat st {};
    if (const auto seen = change_when_not_regular(open_regular(path, &fd, &st)))
        return *seen;
    ::close(fd);
    if (static_cast<std::int64_t>(st.st_size) != then.size)
        return FileChange::Changed;
    // Opens the path anew, so the file may differ from the one just looked at; its kind and size
    // are judged again below.
    const Reading now = read_identity(path);
    if (const auto seen = change_when_not_regular(now.looked))
        return *seen;
    if (now.identity.size != then.size || now.identity.digest != then.digest)
        return FileChange::Changed;
    // The bytes match by now, so time alone separates Unchanged from Touched, and neither makes a
    // save ask.
    return now.identity.modified_ns == then.modified_ns ? FileChange::Unchanged : FileChange::Touched;
}

bool overwriting_may_lose_work(FileChange change) {
    return change == FileChange::Changed || change == FileChange::Unreadable;
}

bool must_ask_before_overwriting(const FileIdentity& known, const QString& path) {
    return overwriting_may_lose_work(changed_since(known, path));
}

}  // namespace korvane
