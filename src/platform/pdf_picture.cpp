// Pictures placed into page content.
//
// Every file goes through Qt's reader first: it checks the format and the
// declared size before anything is decoded, so a tiny hostile file cannot
// make us allocate gigabytes. A complete JPEG is handed to the engine and
// kept as its own bytes, a PNG is handed over as it is; every other format
// (GIF, BMP, ICO, XPM, ...) is converted through Qt to PNG, alpha included,
// so every picture that can be placed can be saved, as the pixels Qt showed.
// The engine's readers of those formats trust the file's inner sizes: a GIF
// of 8 x 6 pixels whose frame claims 65,288 x 65,535 kept it busy for
// minutes. Pictures are always stored with lossless compression (or as their
// JPEG bytes), whatever the image-compression setting of the save. TIFF,
// WebP and TGA need Qt's image-format plugins (qt6-image-formats-plugins);
// a TIFF of several pages is placed by its first.
#include "platform/pdf_internal.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace korvane::pdf {

using detail::append_page_content;
using detail::engine_call;
using detail::fail;
using detail::Held;
using detail::num;

namespace {

std::string reason(const QString& path, const QString& why) {
    return "cannot read picture " + path.toStdString() + ": " + why.toStdString();
}

struct CheckedPicture {
    QByteArray bytes;
    QByteArray format;  // as Qt's reader named it
};

// The file's bytes once Qt's reader has accepted its header.
CheckedPicture read_checked_picture(const QString& path) {
    QImageReader reader;
    reader.setFileName(path);
    if (!reader.canRead())
        fail(reason(path, reader.errorString()));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        fail(reason(path, reader.errorString().isEmpty() ? QStringLiteral("no valid size")
                                                         : reader.errorString()));
    const int limit_mb = QImageReader::allocationLimit();
    const double bytes = static_cast<double>(size.width()) * size.height() * 4;
    if (limit_mb > 0 && bytes > static_cast<double>(limit_mb) * 1024 * 1024)
        fail("picture " + path.toStdString() + " is too large (" + std::to_string(size.width()) +
             " x " + std::to_string(size.height()) + " pixels)");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(reason(path, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(reason(path, file.errorString()));
    return {data, reader.format()};
}

// The picture decoded by Qt and written as PNG (alpha kept when it has any).
// The reader is told the format found for the file: some formats cannot be
// told from their bytes alone (a TGA's first bytes read as a cursor's).
QByteArray as_png(const QByteArray& bytes, const QByteArray& format, const QString& path) {
    QBuffer in;
    in.setData(bytes);
    QImageReader reader(&in, format);
    QImage image = reader.read();
    if (image.isNull())
        fail(reason(path, reader.errorString()));
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                          : QImage::Format_RGB32);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        fail(reason(path, QStringLiteral("cannot convert it to PNG")));
    return png;
}

bool is_jpeg(const QByteArray& bytes) {
    return bytes.startsWith("\xFF\xD8\xFF");
}

bool is_png(const QByteArray& bytes) {
    return bytes.startsWith("\x89PNG\r\n\x1A\n");
}

// A JPEG whose data stops before its end marker (a cut download): decoders
// show what is there, but embedded as it is the file is damaged.
bool jpeg_is_complete(const QByteArray& bytes) {
    qsizetype end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\n' || bytes[end - 1] == '\r'))
        --end;
    return end >= 4 && static_cast<unsigned char>(bytes[end - 2]) == 0xFF &&
           static_cast<unsigned char>(bytes[end - 1]) == 0xD9;
}

// The engine's image object for these bytes; false when it cannot read them.
bool add_engine_image(pdf_document* doc, const QByteArray& bytes,
                      detail::DocState::Picture& picture) {
    Held<fz_image, fz_drop_image> image;
    fz_buffer* buf = nullptr;
    fz_var(buf);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto len = static_cast<size_t>(bytes.size());
    try {
        engine_call(
            [&](fz_context* ctx) {
                buf = fz_new_buffer_from_copied_data(ctx, data, len);
                image.slot() = fz_new_image_from_buffer(ctx, buf);
            },
            [&](fz_context* ctx) { fz_drop_buffer(ctx, buf); });
    } catch (const PdfError&) {
        return false;  // a format the engine does not know
    }
    fz_image* img = image.get();
    int xres = 0, yres = 0;
    fz_image_resolution(img, &xres, &yres);
    picture.width = img->w / static_cast<double>(std::max(1, xres));
    picture.height = img->h / static_cast<double>(std::max(1, yres));
    pdf_obj* ref = nullptr;
    try {
        engine_call([&](fz_context* ctx) {
            ref = pdf_add_image(ctx, doc, img);
            fz_try(ctx) {
                detail::deflate_if_raw(ctx, doc, ref);
                detail::deflate_if_raw(ctx, doc, pdf_dict_get(ctx, ref, PDF_NAME(SMask)));
            }
            fz_catch(ctx) {
                pdf_drop_obj(ctx, ref);
                fz_rethrow(ctx);
            }
        });
    } catch (const PdfError&) {
        // The header was fine but the pixels are not (damaged compressed
        // data): Qt may still decode what there is. Objects the engine made
        // before failing are referenced by nothing and go at the write.
        return false;
    }
    picture.ref = ref;
    return true;
}

const detail::DocState::Picture& picture_for(detail::DocState& state, const QString& path) {
    const CheckedPicture checked = read_checked_picture(path);
    const QByteArray& bytes = checked.bytes;
    const std::string key =
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toStdString();
    if (const auto it = state.pictures.find(key); it != state.pictures.end())
        return it->second;

    detail::DocState::Picture picture;
    // A complete JPEG stays as its own bytes; a cut one, every format but
    // PNG, and what the engine cannot read go through Qt, which decodes what
    // there is.
    const bool engine_reads = is_jpeg(bytes) ? jpeg_is_complete(bytes) : is_png(bytes);
    const bool through_qt = !engine_reads;
    if (through_qt || !add_engine_image(state.pdf, bytes, picture)) {
        if (!add_engine_image(state.pdf, as_png(bytes, checked.format, path), picture))
            fail(reason(path, QStringLiteral("unsupported picture format")));
    }
    try {
        return state.pictures.emplace(key, picture).first->second;
    } catch (...) {
        pdf_drop_obj(detail::engine(), picture.ref);
        throw;
    }
}

}  // namespace

void Page::insert_image(const Rect& r, const QString& path) {
    detail::PageState& p = detail::need(impl_);
    for (double v : {r.x0, r.y0, r.x1, r.y1})
        if (!std::isfinite(v))
            fail("invalid rectangle");
    const Rect box{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1),
                   std::max(r.y0, r.y1)};
    const detail::DocState::Picture& picture = picture_for(*p.doc, path);
    if (!(picture.width > 0 && picture.height > 0))
        fail("picture has no size: " + path.toStdString());
    // Fitted into the box with its proportions kept, centred.
    const double scale = std::min(box.width() / picture.width, box.height() / picture.height);
    const double w = picture.width * scale, h = picture.height * scale;
    if (!(w > 0 && h > 0))
        return;  // empty rectangle: nothing to show
    const double x = box.x0 + (box.width() - w) / 2, y = box.y0 + (box.height() - h) / 2;

    const std::string name = detail::add_page_resource(p, PDF_NAME(XObject), "Im", picture.ref);
    // Image space has its first row at the top of the unit square; flipping y
    // maps it onto the y-down rectangle.
    append_page_content(p, "q\n" + num(w) + " 0 0 " + num(-h) + " " + num(x) + " " +
                               num(y + h) + " cm\n/" + name + " Do\nQ\n");
}

}  // namespace korvane::pdf
