// Sources of PDF bytes: in memory, or in a private unlinked file.
#include "platform/pdf_source.h"

#include "platform/pdf_engine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace korvane::pdf {

namespace {

constexpr qint64 kSourceChunk = qint64{8} << 20;

[[noreturn]] void source_fail(const QString& reason) {
    throw PdfError(reason.toStdString());
}

// A new file no other program can reach: made unnamed (O_TMPFILE) where the
// file system allows it, else named and unlinked at once. In the cache
// folder (on disk, where a large copy belongs), else the temporary folder.
// -1 when none can be made.
int make_private_file() {
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/korvane");
    folders << QDir::tempPath();
    for (const QString& folder : folders) {
        if (!QDir().mkpath(folder))
            continue;
        const QByteArray dir = QFile::encodeName(folder);
        int fd = -1;
#ifdef O_TMPFILE
        fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
#endif
        QByteArray name = dir + "/.korvane-source-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.constData());
            return fd;
        }
    }
    return -1;
}

// The whole of size bytes at offset, through pread or pwrite (short counts
// and interruptions taken again); false on an error or an early end.
template <class Data, class Transfer>
bool transfer_all(Transfer transfer, int fd, Data* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = transfer(fd, data, static_cast<size_t>(std::min(size, kSourceChunk)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool write_at(int fd, const char* data, qint64 size, qint64 offset) {
    return transfer_all(::pwrite, fd, data, size, offset);
}

bool read_at(int fd, char* data, qint64 size, qint64 offset) {
    return transfer_all(::pread, fd, data, size, offset);
}

}  // namespace

struct Source::Impl {
    QByteArray bytes;  // in memory; empty when in the file
    int fd = -1;       // the private file, or -1
    qint64 size = 0;
    mutable std::once_flag digest_once;
    mutable QByteArray digest;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (fd >= 0)
            ::close(fd);
    }

    void set_digest(QByteArray d) const {
        std::call_once(digest_once, [&] { digest = std::move(d); });
    }
};

Source::Source(const QByteArray& bytes) {
    auto impl = std::make_shared<Impl>();
    impl->bytes = bytes;
    impl->size = bytes.size();
    impl_ = std::move(impl);
}

std::int64_t Source::size() const { return impl_ ? impl_->size : 0; }

bool Source::in_memory() const { return !impl_ || impl_->fd < 0; }

int Source::file() const { return impl_ ? impl_->fd : -1; }

bool Source::same_as(const Source& other) const {
    if (impl_ == other.impl_)
        return true;
    if (!impl_ || !other.impl_ || !in_memory() || !other.in_memory())
        return false;
    return impl_->bytes.constData() == other.impl_->bytes.constData() &&
           impl_->size == other.impl_->size;
}

std::uintptr_t Source::key() const {
    if (!impl_)
        return 0;
    if (impl_->fd < 0)
        return reinterpret_cast<std::uintptr_t>(impl_->bytes.constData());
    return reinterpret_cast<std::uintptr_t>(impl_.get());
}

QByteArray Source::bytes() const {
    if (!impl_)
        return {};
    if (impl_->fd < 0)
        return impl_->bytes;
    QByteArray out;
    out.resize(impl_->size);
    if (!read_at(impl_->fd, out.data(), impl_->size, 0))
        source_fail(QStringLiteral("cannot read the document's copy back: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return out;
}

QByteArray Source::digest() const {
    if (!impl_)
        return QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256);
    std::call_once(impl_->digest_once, [this] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (impl_->fd < 0) {
            hash.addData(impl_->bytes);
            impl_->digest = hash.result();
            return;
        }
        QByteArray chunk;
        chunk.resize(std::min(impl_->size, kSourceChunk));
        for (qint64 at = 0; at < impl_->size;) {
            const qint64 n = std::min(kSourceChunk, impl_->size - at);
            if (!read_at(impl_->fd, chunk.data(), n, at))
                return;  // left empty: matches no file's digest
            hash.addData(QByteArrayView(chunk.constData(), n));
            at += n;
        }
        impl_->digest = hash.result();
    });
    return impl_->digest;
}

Source Source::read_file(const QString& path, const AbortFlag* abort, std::int64_t spill_over) {
    const QFileInfo info(path);
    if (!info.exists())
        source_fail(QStringLiteral("%1: no such file").arg(path));
    if (info.isDir())
        source_fail(QStringLiteral("%1: is a directory").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        source_fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));

    auto impl = std::make_shared<Impl>();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray& memory = impl->bytes;
    const qint64 expected = file.isSequential() ? 0 : file.size();
    if (expected > 0 && expected <= spill_over)
        memory.reserve(expected);
    QByteArray chunk;
    chunk.resize(kSourceChunk);
    qint64 total = 0;
    bool spill_tried = false;  // once only: a folder that failed fails again
    if (expected > spill_over) {
        // Known to be large: straight to the private file.
        spill_tried = true;
        impl->fd = make_private_file();
    }
    for (;;) {
        if (abort && abort->requested())
            throw Aborted("the file is no longer wanted");
        const qint64 n = file.read(chunk.data(), kSourceChunk);
        if (n <= 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), n));
        total += n;
        if (!spill_tried && total > spill_over) {
            spill_tried = true;
            // Past the limit: what was read so far and the rest go to a
            // private file, when one can be had.
            const int fd = make_private_file();
            if (fd >= 0 && write_at(fd, memory.constData(), memory.size(), 0)) {
                impl->fd = fd;
                memory = QByteArray();
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (impl->fd >= 0 && !write_at(impl->fd, chunk.constData(), n, total - n)) {
            // The disk filled up: back to memory with what the file holds.
            memory.resize(total - n);
            const bool got = read_at(impl->fd, memory.data(), memory.size(), 0);
            ::close(impl->fd);
            impl->fd = -1;
            if (!got)
                source_fail(QStringLiteral("cannot keep a copy of %1").arg(path));
        }
        if (impl->fd < 0)
            memory.append(chunk.constData(), n);
    }
    if (file.error() != QFileDevice::NoError)
        source_fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // A file cut short while it was read holds what was there.
    impl->size = total;
    impl->set_digest(hash.result());
    Source source;
    source.impl_ = std::move(impl);
    return source;
}

Source Source::keep(const QByteArray& bytes, std::int64_t spill_over) {
    if (bytes.size() <= spill_over)
        return Source(bytes);
    const int fd = make_private_file();
    if (fd < 0)
        return Source(bytes);
    if (!write_at(fd, bytes.constData(), bytes.size(), 0)) {
        ::close(fd);
        return Source(bytes);
    }
    auto impl = std::make_shared<Impl>();
    impl->fd = fd;
    impl->size = bytes.size();
    Source source;
    source.impl_ = std::move(impl);
    return source;
}

}  // namespace korvane::pdf
