#pragma once
// Picture files: checked reading and Lanczos resizing.
//
// Every read goes through QImageReader, which refuses unknown formats and
// pictures whose declared size exceeds Qt's allocation limit before any pixel
// buffer is made, so a tiny hostile file cannot make us allocate gigabytes.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane::image {

// Pixel size of a picture file, from its header only. On failure returns
// nothing and, when error is given, the reader's reason.
std::optional<QSize> picture_size(const QString& path, QString* error = nullptr);

// What "add picture" accepts: the header passes the checks of picture_size
// and Qt decodes the pixels (a truncated file that decodes in part counts).
// Returns the header's pixel size; on failure nothing and the reason. A
// picture whose data is damaged is refused here rather than placed as a
// placeholder that no save can write.
std::optional<QSize> decodable_picture_size(const QString& path, QString* error = nullptr);

// How many pages a picture file holds: above 1 only for a file of pages
// (a multi-page TIFF, as scanners write), 1 for any other readable picture,
// animations and icon sets included, 0 when Qt cannot read it. Every
// reading here takes the first image: a caller that places a picture of
// several pages tells the user only the first was taken.
int picture_page_count(const QString& path);

// Name patterns ("*.png", "*.tif", …) of the picture formats "add picture"
// offers, among those the installed Qt plugins read; for a file dialog.
QStringList picture_name_patterns();

// The whole picture as opaque RGB (Format_RGB888); transparency is dropped.
std::optional<QImage> read_rgb(const QString& path, QString* error = nullptr);

// Lanczos-3 resampling to exactly width x height (both > 0). The result has
// the source's format when it is RGB888 or RGB32, else RGB32. A null image
// when a size is not positive or the work would exceed the reading limit.
QImage resize_lanczos(const QImage& source, int width, int height);

}  // namespace korvane::image
