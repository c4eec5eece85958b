// PictureCache: scaled pictures by file identity and target size, bounded
// by bytes.
#include "editor/picture_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks that PictureCache turns picture files into opaque images of exactly the asked size and
// refuses unusable input. The fixture writes real files into a temporary folder, and each test
// asks its own cache for them through scaled(). Whether a picture is reused hangs on the file's
// size and modification time, so one test sets that time by hand. The last test watches
// bytes_in_use() against a small budget.
class PictureCacheTest : public ::testing::Test {
protected:
    QString write_picture(const QString& name, QSize size, QColor colour,
                          const char* format = "PNG") {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(colour);
        const QString path = QDir(dir_.path()).filePath(name);
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    static void set_mtime(const QString& path, const QDateTime& when) {
        // ReadWrite opens the file without emptying it, where WriteOnly alone would truncate it.
        // The file must be open for setFileTime to work.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    QTemporaryDir dir_;
};

TEST_F(PictureCacheTest, ScalesToTheTargetSizeAsOpaqueRgb) {
    PictureCache cache;
    // Alpha 100 makes the PNG half transparent, so the check for a missing alpha channel means
    // something; a JPG has no alpha to lose.
    const QString png = write_picture("half.png", {300, 200}, QColor(255, 0, 0, 100));
    const QString jpg = write_picture("photo.jpg", {64, 64}, QColor(0, 0, 255), "JPG");
    struct Case {
        QString path;
        int w, h;
    };
    // The proportions are not kept: 300 x 200 becomes 150 x 40, and 64 x 64 is widened to 500
    // while its height shrinks to 20.
    for (const Case& c : {Case{png, 150, 40}, Case{png, 1, 1}, Case{jpg, 500, 20}}) {
        const auto img = cache.scaled(c.path, c.w, c.h);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->size(), QSize(c.w, c.h));
        EXPECT_FALSE(img->hasAlphaChannel());
    }
}

TEST_F(PictureCacheTest, RefusesWhatCannotBeShown) {
    PictureCache cache;
    const QString png = write_picture("ok.png", {10, 10}, Qt::green);
    const QString junk = QDir(dir_.path()).filePath("junk.png");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a picture");
    }
    struct Case {
        const char* name;
        QString path;
        int w, h;
    };
    const Case cases[] = {
        {"zero width", png, 0, 10},
        {"negative height", png, 10, -3},
        {"not a picture", junk, 10, 10},
        {"directory", dir_.path(), 10, 10},
        // 100 000 x 100 000 would need tens of gigabytes: refused before any
        // allocation.
        {"absurd target size", png, 100000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cache.scaled(c.path, c.w, c.h));
        EXPECT_FALSE(cache.scaled(c.path, c.w, c.h));  // remembered, same answer
    }
    EXPECT_LT(cache.bytes_in_use(), 1024u * 1024u);
}

TEST_F(PictureCacheTest, UnchangedFileIsNotReadAgain) {
    PictureCache cache;
    // BMP: the same pixel size always gives the same file size.
    const QString path = write_picture("same.bmp", {40, 40}, Qt::red, "BMP");
    // A fixed time lets the second write of the file carry the same stamp as the first.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-100);
    set_mtime(path, when);
    const auto first = cache.scaled(path, 20, 20);
    ASSERT_TRUE(first);
    EXPECT_EQ(qRed(first->pixel(10, 10)), 255);

    // Same size and time, other pixels: the cache answers without reading.
    write_picture("same.bmp", {40, 40}, Qt::blue, "BMP");
    set_mtime(path, when);
    const auto second = cache.scaled(path, 20, 20);
    ASSERT_TRUE(second);
    // Copies of a QImage that share their pixels have the same cacheKey, while a newly decoded
    // image gets another.
    EXPECT_EQ(second->cacheKey(), first->cacheKey());

    // A new modification time: read again.
    set_mtime(path, when.addSecs(10));
    const auto third = cache.scaled(path, 20, 20);
    ASSERT_TRUE(third);
    EXPECT_EQ(qBlue(third->pixel(10, 10)), 255);

    // Another target size is scaled from the kept source.
    const auto other = cache.scaled(path, 30, 10);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->size(), QSize(30, 10));
}

TEST_F(PictureCacheTest, StaysWithinItsByteBudget) {
    // At 4 bytes a pixel one decoded 600 x 600 picture takes 1 440 000 bytes, so two of them do
    // not fit in these 2 097 152 bytes.
    const std::size_t budget = 2u * 1024 * 1024;
    PictureCache cache(budget);
    const QString a = write_picture("a.png", {600, 600}, Qt::red);
    const QString b = write_picture("b.png", {600, 600}, Qt::green);
    for (int i = 0; i < 40; ++i) {
        // Odd i asks for a, even i for b, and the widths 200 to 239 never repeat, so each request
        // needs a new scaled picture.
        const auto img = cache.scaled(i % 2 ? a : b, 200 + i, 200);
        ASSERT_TRUE(img);
        EXPECT_LE(cache.bytes_in_use(), budget) << "after " << i;
    }
    // The most recent picture is still there.
    const auto again = cache.scaled(b, 238, 200);
    ASSERT_TRUE(again);
    cache.clear();
    EXPECT_EQ(cache.bytes_in_use(), 0u);
    // A cleared cache stays usable and loads the picture again.
    EXPECT_TRUE(cache.scaled(a, 10, 10));
}

}  // namespace
}  // namespace korvane
