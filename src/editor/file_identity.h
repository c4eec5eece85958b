#pragma once
// What a file was when the program read or wrote it: its size, modification
// time and the SHA-256 digest of its bytes. Compared before a save writes
// over the open file, so that a file another program changed since (a sync
// client, a colleague on a shared folder, a second editor) is never
// overwritten without a word, and by the recovery journal to tell whether
// the document a record was made over is still the same.
//
// Plain functions on the calling thread. Reading streams the file (a few
// seconds for gigabytes, so not on the GUI thread for large files); only a
// regular file is read, never a FIFO or a device, even through a link.

#include "platform/pdf_source.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace korvane {

struct FileIdentity {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970 UTC
    QByteArray digest;             // SHA-256 of the bytes, 32 raw bytes

    bool operator==(const FileIdentity&) const = default;
};

// SHA-256 of bytes, 32 raw bytes.
QByteArray sha256(const QByteArray& bytes);

// The identity of the file at path, read now. Empty when there is no
// regular file there or it cannot be read, or when it kept changing while
// it was read (three tries).
std::optional<FileIdentity> identify_file(const QString& path);

// The identity of a file whose bytes the caller has already read: size and
// time from the file as it is now, digest from bytes. Saves reading a large
// document twice at opening. When the file changed between the read and
// this call, the pair never matches the file again, so a later comparison
// reports a change rather than missing one. Empty when the file cannot be
// looked at.
std::optional<FileIdentity> identity_of_read_file(const QString& path, const pdf::Source& read);

enum class FileChange {
    Unchanged,   // same size, time and bytes
    Touched,     // same bytes under another time (rewritten identically, or touched)
    Changed,     // other bytes, or something else than a regular file is there now
    Missing,     // nothing at the path any more
    Unreadable,  // a regular file that cannot be read now (rights taken away)
};

// How the file at path compares with then. Reads the file only when the
// size still matches (another size is a change already).
FileChange changed_since(const FileIdentity& then, const QString& path);

// Whether writing over the file could lose someone else's work: Changed or
// Unreadable. Touched and Missing lose nothing.
bool overwriting_may_lose_work(FileChange change);

// Whether a save to path must ask before writing over it: the file there
// is not the one known (read or written by the program), so writing would
// lose another program's changes. False when path is gone or holds the same
// bytes.
bool must_ask_before_overwriting(const FileIdentity& known, const QString& path);

}  // namespace korvane
