// Writing finished files to disk without ever leaving a half-written one.
#include "platform/pdf_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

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
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0)
            return file.errorString().isEmpty() ? QStringLiteral("short write") : file.errorString();
        data += n;
        left -= n;
    }
    if (!file.resize(bytes.size()) || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// The destination exists and may be written, but its folder takes no new
// file (no temporary file, no rename): the file is written in place. Its old
// content is copied to the temporary folder first, so that a write that
// fails halfway can be undone, and a crash during the write leaves the copy.
void write_in_place(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail("cannot write " + path + ": " + file.errorString());
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError || old.size() != file.size())
        fail("cannot read " + path + " before writing it in place: " + file.errorString());

    QTemporaryFile backup(QDir(QDir::tempPath()).filePath(QFileInfo(path).completeBaseName() +
                                                          QStringLiteral("-before-save-XXXXXX.pdf")));
    if (!backup.open() || backup.write(old) != old.size() || !backup.flush() ||
        ::fsync(backup.handle()) != 0)
        fail("cannot keep a copy of " + path + " in " + QDir::tempPath() +
             " before writing it in place: " + backup.errorString());

    const QString reason = overwrite(file, bytes);
    if (reason.isEmpty())
        return;  // the copy goes with `backup`
    const QString undo = overwrite(file, old);
    if (undo.isEmpty())
        fail("cannot write " + path + ": " + reason + "; its previous content was put back");
    backup.setAutoRemove(false);
    fail("cannot write " + path + ": " + reason + "; its previous content could not be put back (" +
         undo + "), a copy is kept in " + backup.fileName());
}

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isDir())
        fail(path + ": is a directory");
    QSaveFile file(path);
    // Unbuffered: every write reaches the file system at once, so a short
    // write is seen here and not lost in a flush that commit() may overlook.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (info.isFile() && info.isWritable() && !QFileInfo(info.absolutePath()).isWritable()) {
            write_in_place(path, bytes);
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
