#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace tw::test {

// The contrast ratio of two opaque colours as WCAG measures it, from 1 (the same) to 21 (black
// on white); 3 is the least for a glyph to stand out, 4.5 for text.
inline double contrastRatio(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF()) + 0.05;
    };
    return std::max(luminance(a), luminance(b)) / std::min(luminance(a), luminance(b));
}

// The first fully opaque colour of an image, row by row from the top: the colour a glyph is
// drawn in. Invalid when nothing is opaque.
inline QColor inkOf(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
    return {};
}

} // namespace tw::test
