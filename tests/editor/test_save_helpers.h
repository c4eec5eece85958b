#pragma once
// Helpers shared by the save, censor-selection and page-numbering tests.

#include "platform/pdf_engine.h"
#include "support/temp_home.h"
#include "resources/preferences.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace korvane::savetest {

// The colours the save tests draw with and look for.
namespace colours {
inline const QColor RED(255, 0, 0), GREEN(0, 200, 0), BLUE(0, 0, 255), MAGENTA(255, 0, 255), BROWN(128, 64, 0),
    CYAN(0, 255, 255), ORANGE(255, 140, 0), NAVY(40, 40, 160), WHITE(255, 255, 255), BLACK(0, 0, 0),
    YELLOW(255, 255, 0);
}  // namespace colours

// HOME in a temporary folder for the life of the object, so the preferences
// written by a save never reach the real settings folder.
using TempHome = korvane::testing::TempHome;

// Word box of the first word equal to text on a page, from our engine.
inline std::optional<pdf::Rect> word_box(const QByteArray& pdf_bytes, int page,
                                         const std::string& text) {
    const pdf::Document doc = pdf::Document::open_bytes(pdf_bytes);
    for (const pdf::Word& w : doc.load_page(page).words())
        if (w.text == text)
            return w.box;
    return std::nullopt;
}

inline int count_of(const QString& haystack, const QString& needle) {
    return static_cast<int>(haystack.count(needle));
}

// Pixel of a page image rendered at `scale` pixels per page unit, at the
// page-unit position (x, y).
inline QRgb pixel_at(const QImage& img, double x, double y, double scale = 1.0) {
    return img.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

inline bool colour_at(const QImage& img, double x, double y, QColor c, double scale = 1.0,
                      int tolerance = 60) {
    return test::is_colour(pixel_at(img, x, y, scale), c, tolerance);
}

// A picture file of one flat colour.
inline QString write_picture(const QString& dir, const QString& name, QSize size, QColor c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    const QString path = QDir(dir).filePath(name);
    return img.save(path) ? path : QString();
}

}  // namespace korvane::savetest
