#include "platform/image_tools.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace korvane::image {

namespace {

void set_error(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Qt's TGA reader takes uncompressed pixels only and reads them a byte at a
// time, past the end of the file too: a header of a few bytes declaring
// thousands of rows would keep it busy for seconds. The pixels the header
// declares must be in the file.
bool tga_holds_its_pixels(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = file.read(18);
    if (h.size() < 18)
        return false;
    const auto u8 = [&](int i) { return qint64(quint8(h[i])); };
    const auto u16 = [&](int i) { return u8(i) | (u8(i + 1) << 8); };
    const qint64 id_length = u8(0);
    const qint64 palette = u8(1) ? u16(5) * ((u8(7) + 7) / 8) : 0;
    const qint64 pixels = u16(12) * u16(14) * ((u8(16) + 7) / 8);
    return file.size() >= 18 + id_length + palette + pixels;
}

// Opens the reader and checks the header: a known format, a valid size, and
// a pixel buffer (4 bytes a pixel) within Qt's allocation limit.
bool check_header(QImageReader& reader, QSize* size, QString* error) {
    // Pixels as stored: an orientation tag would turn the picture away from
    // the size its header gives.
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        set_error(error, reader.errorString());
        return false;
    }
    const QSize s = reader.size();
    if (!s.isValid() || s.isEmpty()) {
        set_error(error, QStringLiteral("The picture's size cannot be read"));
        return false;
    }
    const int limit_mb = QImageReader::allocationLimit();
    const qint64 bytes = qint64(s.width()) * qint64(s.height()) * 4;
    if (limit_mb > 0 && bytes > qint64(limit_mb) * 1024 * 1024) {
        set_error(error, QStringLiteral("The picture is too large (%1 x %2 pixels)")
                             .arg(s.width())
                             .arg(s.height()));
        return false;
    }
    if (reader.format() == "tga" && !tga_holds_its_pixels(reader.fileName())) {
        set_error(error, QStringLiteral("The picture's data is cut short"));
        return false;
    }
    *size = s;
    return true;
}

}  // namespace

std::optional<QSize> picture_size(const QString& path, QString* error) {
    QImageReader reader(path);
    QSize size;
    if (!check_header(reader, &size, error))
        return std::nullopt;
    return size;
}

std::optional<QSize> decodable_picture_size(const QString& path, QString* error) {
    QImageReader reader(path);
    QSize size;
    if (!check_header(reader, &size, error))
        return std::nullopt;
    if (reader.read().isNull()) {
        const QString why = reader.errorString();
        set_error(error, why.isEmpty() ? QStringLiteral("The picture's data cannot be read") : why);
        return std::nullopt;
    }
    return size;
}

int picture_page_count(const QString& path) {
    QImageReader reader(path);
    if (!reader.canRead())
        return 0;
    // Frames of an animation and the sizes of an icon are no pages.
    if (reader.format() != "tiff")
        return 1;
    return std::max(1, reader.imageCount());
}

QStringList picture_name_patterns() {
    struct Format {
        const char* name;  // as Qt's reader calls it
        std::initializer_list<const char*> patterns;
    };
    static const Format formats[] = {
        {"png", {"*.png"}},   {"jpeg", {"*.jpg", "*.jpeg"}}, {"gif", {"*.gif"}},
        {"bmp", {"*.bmp"}},   {"tiff", {"*.tif", "*.tiff"}}, {"webp", {"*.webp"}},
        {"tga", {"*.tga"}},
    };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList patterns;
    for (const Format& f : formats)
        if (readable.contains(QByteArray(f.name)))
            for (const char* p : f.patterns)
                patterns << QString::fromLatin1(p);
    return patterns;
}

std::optional<QImage> read_rgb(const QString& path, QString* error) {
    QImageReader reader(path);
    QSize size;
    if (!check_header(reader, &size, error))
        return std::nullopt;
    // A truncated file may still decode partly (the missing rows come out
    // grey); Qt counts that as a success and so do we. Only a read that
    // gives nothing fails.
    QImage image = reader.read();
    if (image.isNull()) {
        set_error(error, reader.errorString());
        return std::nullopt;
    }
    // Plain conversion: alpha is dropped, colours are kept as stored.
    if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image.convertToFormat(QImage::Format_RGB888);
}

namespace {

// Fixed-point weights: 22 fraction bits leave room for 255 times the sum of
// the absolute Lanczos weights (below 1.5) in a 32-bit accumulator.
constexpr int kPrecisionBits = 22;

double sinc(double x) {
    if (x == 0)
        return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (x <= -3 || x >= 3)
        return 0;
    return sinc(x) * sinc(x / 3);
}

// For each output position, the run of input positions that contribute and
// their weights (summing to 1 << kPrecisionBits, within rounding).
struct Contributions {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int32_t> weights;  // `stride` per output position
    int stride = 0;
};

Contributions contributions(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);  // widen when shrinking
    const double support = 3.0 * filter_scale;
    Contributions c;
    c.stride = int(std::ceil(support)) * 2 + 1;
    c.start.resize(out_size);
    c.count.resize(out_size);
    c.weights.assign(size_t(out_size) * c.stride, 0);
    std::vector<double> w(c.stride);
    for (int i = 0; i < out_size; ++i) {
        // Pixel centres line up: output centre i + 0.5 maps to input
        // (i + 0.5) * scale, so edges stay where they were.
        const double centre = (i + 0.5) * scale;
        int lo = std::max(0, int(centre - support + 0.5));
        int hi = std::min(in_size, int(centre + support + 0.5));
        hi = std::min(hi, lo + c.stride);
        double total = 0;
        for (int j = lo; j < hi; ++j) {
            w[j - lo] = lanczos3((j + 0.5 - centre) / filter_scale);
            total += w[j - lo];
        }
        if (total == 0) {
            // Cannot happen for a non-empty run; keep the nearest pixel.
            lo = std::clamp(int(centre), 0, in_size - 1);
            hi = lo + 1;
            w[0] = total = 1;
        }
        c.start[i] = lo;
        c.count[i] = hi - lo;
        int32_t* out = &c.weights[size_t(i) * c.stride];
        int32_t sum = 0;
        int largest = 0;
        for (int j = 0; j < hi - lo; ++j) {
            out[j] = int32_t(std::lround(w[j] / total * (1 << kPrecisionBits)));
            sum += out[j];
            if (out[j] > out[largest])
                largest = j;
        }
        // Exactly one in fixed point, so that a flat colour stays flat.
        out[largest] += (1 << kPrecisionBits) - sum;
    }
    return c;
}

inline uint8_t clamp_round(int32_t acc) {
    acc += 1 << (kPrecisionBits - 1);
    acc >>= kPrecisionBits;
    return uint8_t(std::clamp(acc, 0, 255));
}

// Bytes per pixel, and where the 0xff filler byte of RGB32 lies.
struct Layout {
    int bpp = 3;
    int filler = -1;
};

Layout layout_of(QImage::Format format) {
    Layout l;
    if (format == QImage::Format_RGB32) {
        // 0xffRRGGBB as a native 32-bit word.
        l.bpp = 4;
        l.filler = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;
    }
    return l;
}

template <int Bpp>
void horizontal_rows(const QImage& src, QImage& dst, const Contributions& c, int filler) {
    const int width = dst.width();
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* in = src.constScanLine(y);
        uint8_t* out = dst.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int32_t* w = &c.weights[size_t(x) * c.stride];
            const uint8_t* p = in + size_t(c.start[x]) * Bpp;
            // Every byte of the pixel, the filler too (set below).
            int32_t a[Bpp] = {};
            for (int k = 0, n = c.count[x]; k < n; ++k, p += Bpp)
                for (int b = 0; b < Bpp; ++b)
                    a[b] += p[b] * w[k];
            uint8_t* q = out + size_t(x) * Bpp;
            for (int b = 0; b < Bpp; ++b)
                q[b] = clamp_round(a[b]);
            if (filler >= 0)
                q[filler] = 0xff;
        }
    }
}

QImage resample_horizontal(const QImage& src, int width, const Layout& l) {
    QImage dst(width, src.height(), src.format());
    if (dst.isNull())
        return dst;
    const Contributions c = contributions(src.width(), width);
    if (l.bpp == 3)
        horizontal_rows<3>(src, dst, c, -1);
    else
        horizontal_rows<4>(src, dst, c, l.filler);
    return dst;
}

// acc[i] += in[i] * w over a row, in fixed blocks the compiler can turn into
// vector code at the usual optimisation level.
void accumulate_row(int32_t* __restrict acc, const uint8_t* __restrict in, int32_t w, int n) {
    constexpr int kBlock = 16;
    int i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (int j = 0; j < kBlock; ++j)
            acc[i + j] += in[i + j] * w;
    for (; i < n; ++i)
        acc[i] += in[i] * w;
}

QImage resample_vertical(const QImage& src, int height, const Layout& l) {
    QImage dst(src.width(), height, src.format());
    if (dst.isNull())
        return dst;
    const Contributions c = contributions(src.height(), height);
    const int row_bytes = src.width() * l.bpp;
    std::vector<int32_t> acc(static_cast<size_t>(row_bytes));
    for (int y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const int32_t* w = &c.weights[size_t(y) * c.stride];
        // Whole rows at a time: the inner loop runs over contiguous bytes.
        for (int k = 0; k < c.count[y]; ++k)
            accumulate_row(acc.data(), src.constScanLine(c.start[y] + k), w[k], row_bytes);
        uint8_t* out = dst.scanLine(y);
        for (int i = 0; i < row_bytes; ++i)
            out[i] = clamp_round(acc[size_t(i)]);
        if (l.filler >= 0)
            for (int x = 0; x < src.width(); ++x)
                out[size_t(x) * 4 + size_t(l.filler)] = 0xff;
    }
    return dst;
}

}  // namespace

QImage resize_lanczos(const QImage& source, int width, int height) {
    if (width <= 0 || height <= 0 || source.isNull())
        return QImage();
    // The same ceiling as for reading: a box stretched far beyond any screen
    // gets nothing rather than gigabytes.
    const int limit_mb = QImageReader::allocationLimit();
    const qint64 limit = qint64(limit_mb) * 1024 * 1024;
    const qint64 widest = std::max<qint64>(width, source.width());
    const qint64 tallest = std::max<qint64>(height, source.height());
    if (limit_mb > 0 && widest * tallest * 4 > limit)
        return QImage();
    QImage src = source;
    if (src.format() != QImage::Format_RGB888 && src.format() != QImage::Format_RGB32)
        src = src.convertToFormat(QImage::Format_RGB32);
    const Layout l = layout_of(src.format());
    // A dimension that keeps its size is not resampled (the pass would only
    // copy it). The vertical pass runs over whole rows and is
    // several times cheaper per tap than the horizontal one, so the order
    // that leaves less horizontal work wins when both are needed.
    const bool h = width != src.width();
    const bool v = height != src.height();
    const auto taps = [](int in, int out) { return 6.0 * std::max(1.0, double(in) / out) + 1; };
    bool vertical_first = false;
    if (h && v) {
        const double tx = taps(src.width(), width), ty = taps(src.height(), height);
        const double h_first = 4 * double(width) * src.height() * tx + double(width) * height * ty;
        const double v_first = double(src.width()) * height * ty + 4 * double(width) * height * tx;
        vertical_first = v_first < h_first;
    }
    if (vertical_first && v)
        src = resample_vertical(src, height, l);
    if (!src.isNull() && h)
        src = resample_horizontal(src, width, l);
    if (!src.isNull() && !vertical_first && v)
        src = resample_vertical(src, height, l);
    return src;
}

}  // namespace korvane::image
