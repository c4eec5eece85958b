#pragma once
// The bytes of a PDF as the program read them, shared read-only by every
// thread that opens its own engine document over them (the view's render
// threads, find, recognition, the save).
//
// A small document is held in memory. A large one (a 200 MB scan) is copied
// as it is read into a private file of the cache folder, unlinked at once so
// that no other program can reach it and nothing is left behind after a
// crash; the engine then reads it a piece at a time, as a viewer reads its
// file, and the program's memory no longer holds the whole file. Either way
// the bytes never change while the program has them: a file changed or
// removed on disk afterwards changes nothing of what is shown or saved.
//
// Cheap to copy (shared); any thread may read a Source once it is made.
// When no private file can be written (no room, no writable folder), the
// bytes stay in memory, as a small document's.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace korvane::pdf {

class AbortFlag;
class Document;

class Source {
public:
    Source() = default;  // empty
    // Held in memory; shares the array's data (copies nothing).
    Source(const QByteArray& bytes);  // NOLINT(google-explicit-constructor): bytes are a source

    // Above this many bytes a document goes to a private file.
    static constexpr std::int64_t kSpillOver = std::int64_t{64} << 20;

    // Reads the file at path in chunks, taking its SHA-256 on the way; past
    // spill_over bytes the copy goes to a private file. Throws PdfError with
    // the reason when the file cannot be read, Aborted when abort (may be
    // null) is requested between chunks. Reads special files (a pipe) too,
    // as they come.
    static Source read_file(const QString& path, const AbortFlag* abort = nullptr,
                            std::int64_t spill_over = kSpillOver);
    // The same for bytes already in memory (a save's output): above
    // spill_over they are copied to a private file and the returned source
    // no longer refers to the array.
    static Source keep(const QByteArray& bytes, std::int64_t spill_over = kSpillOver);

    bool isEmpty() const { return size() == 0; }
    std::int64_t size() const;
    // Held in memory, as opposed to in a private file.
    bool in_memory() const;
    // SHA-256 of the bytes, 32 raw bytes; taken once. Empty when a private
    // file can no longer be read.
    QByteArray digest() const;
    // The whole bytes: the array itself when in memory, else read back from
    // the private file (PdfError when that fails). For the few who need them
    // all at once; the engine reads a source through Document::open_source.
    QByteArray bytes() const;

    // The same bytes, known without reading them: one source and its copies,
    // or arrays sharing one buffer.
    bool same_as(const Source& other) const;
    // A value that tells this source from the ones alive beside it, for
    // remembering it without keeping it alive (its bytes, or its file).
    // Two sources that are same_as() have the same key.
    std::uintptr_t key() const;

private:
    friend class Document;
    struct Impl;
    // The private file's descriptor, -1 when in memory.
    int file() const;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace korvane::pdf
