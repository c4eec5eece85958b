#pragma once
// Scaled pictures for image annotations.
//
// A redraw happens at every pointer motion of a drag, so reading and
// resizing every picture each time is far too slow. Entries are keyed by the
// file's path, size and modification time and by the target pixel size: a
// picture changed on disk shows at the next redraw, an unchanged one costs a
// lookup. Decoded originals are kept too (a few, bounded), so a resize
// gesture rescales without re-reading the file. Failures are remembered under
// the same key, so an unreadable file is not re-read at every redraw.

#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <tuple>

namespace korvane {

class PictureCache {
public:
    explicit PictureCache(std::size_t max_bytes = 256u * 1024 * 1024);

    // The picture at path resized (Lanczos) to width x height, as opaque
    // RGB; nothing when the file cannot be read as a picture or a size is 0.
    // The caller has checked that the file exists.
    std::optional<QImage> scaled(const QString& path, int width, int height);

    void clear();
    std::size_t bytes_in_use() const { return bytes_; }

private:
    struct FileKey {
        QString path;
        qint64 size = 0;
        qint64 mtime_ms = 0;
        bool operator<(const FileKey& o) const {
            return std::tie(path, size, mtime_ms) < std::tie(o.path, o.size, o.mtime_ms);
        }
    };
    struct ScaledKey {
        FileKey file;
        int width = 0;
        int height = 0;
        bool operator<(const ScaledKey& o) const {
            return std::tie(file, width, height) < std::tie(o.file, o.width, o.height);
        }
    };
    struct Entry {
        std::optional<QImage> image;  // nothing: the file could not be read
        std::list<ScaledKey>::iterator lru;
    };
    struct Source {
        std::optional<QImage> image;
        std::list<FileKey>::iterator lru;
    };

    std::optional<QImage> source(const FileKey& key);
    void trim();

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::map<ScaledKey, Entry> scaled_;
    std::list<ScaledKey> scaled_lru_;  // most recent first
    std::map<FileKey, Source> sources_;
    std::list<FileKey> sources_lru_;
};

}  // namespace korvane
