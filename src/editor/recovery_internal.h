#pragma once
// Pieces shared by the journal's writer and its reader: the record's format
// and the file work in a session's folder. Not for use elsewhere.

#include "editor/recovery.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::recovery::detail {

inline constexpr char RECORD_NAME[] = "record.json";
inline constexpr char LOCK_NAME[] = "lock";
inline constexpr char BLOB_SUFFIX[] = ".blob";
inline constexpr char TEMP_MARK[] = ".tmp-";

struct BlobRef {
    QByteArray digest;  // SHA-256, 32 raw bytes; the blob's name is its hex form
    std::int64_t size = 0;
    bool operator==(const BlobRef&) const = default;
};

struct PictureRef {
    std::string path;  // the image_path the objects use
    BlobRef blob;
    bool operator==(const PictureRef&) const = default;
};

// What record.json holds.
struct Record {
    int version = FORMAT_VERSION;
    QString session;
    QDateTime written;
    std::optional<QString> source_path;
    std::optional<FileIdentity> source_identity;
    std::optional<BlobRef> document;
    QString display_name;
    AnnotationList annotations;
    View view;
    std::vector<PictureRef> pictures;
};

struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QByteArray record_to_text(const Record& record);
// Throws RecordError for anything but a complete record of a version this
// program reads.
Record record_from_text(const QByteArray& text);

// Creates path and its missing parents, private to the user (0700). Empty
// on success, else the reason.
QString make_private_folder(const QString& path);

// <session folder>/<hex digest>.blob
QString blob_path(const QString& session_folder, const QByteArray& digest);

// Writes bytes to a new file beside path, syncs it and renames it over path.
// The folder is not synced (sync_folder after a batch). Empty on success,
// else the reason; nothing is left behind on failure.
QString write_synced(const QString& path, const QByteArray& bytes);
void sync_folder(const QString& folder);

// Locks <session folder>/lock, creating it. The descriptor, or -1; busy is
// set when another living session holds the lock.
int lock_session(const QString& session_folder, bool* busy);
// Removes every file of the session's folder except the record and the
// blobs in keep (the lock too when remove_lock), leaving the folder.
void remove_session_files(const QString& session_folder, const std::vector<QString>& keep,
                          bool remove_lock);
// Removes the folder's files, the lock and then the folder itself.
void remove_session(const QString& session_folder);

// The blob's bytes, checked against its size, MAX_BLOB_BYTES and digest;
// empty with the reason when it cannot be used. Only a regular file is read.
std::optional<QByteArray> read_blob(const QString& session_folder, const BlobRef& blob,
                                    QString* reason);

// Renames the session folder <name>.bad-<yyyyMMdd-HHmmss> beside it, never
// over an earlier one. The new path, or empty when it could not be moved.
QString set_aside(const QString& session_folder);

}  // namespace korvane::recovery::detail
