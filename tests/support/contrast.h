#pragma once
// Contrast of colours as the accessibility guidelines measure it (relative
// luminance, ratio from 1 to 21; text needs 4.5, the edges of controls 3),
// and of text as drawn in a grab of a widget. Written here independently of
// the program's own formula, which it checks.

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane::test {

inline double relative_luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of an image: the surface behind a text.
inline QColor most_common_colour(const QImage& img) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return QColor();
    return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                           })->first);
}

// Contrast of a text drawn in img: its most distant pixel against the
// surface (the glyphs' cores are drawn in the text's own colour).
inline double drawn_text_contrast(const QImage& img) {
    const QColor surface = most_common_colour(img);
    double best = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            best = std::max(best, contrast_ratio(QColor::fromRgb(img.pixel(x, y)), surface));
    return best;
}

}  // namespace korvane::test
