#pragma once

// How a video picture sits in the frame the views give it. Pure, so the rules can be checked in
// tables: a filling picture covers its frame (a portrait picture in a landscape frame is shown
// whole instead), a fitting one is shown whole; both keep the picture's own shape.

#include <QSize>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pallix::callvideo {

// The ratio to keep after a reported size: none stays none for a size without area, and changes
// of 0.01 or less keep the old ratio so a jittering size causes no new layout.
inline std::optional<double> acceptAspect(std::optional<double> current, QSize reported) {
    if (reported.width() <= 0 || reported.height() <= 0) {
        return current;
    }
    const double ratio = double(reported.width()) / double(reported.height());
    if (!current || std::abs(*current - ratio) > 0.01) {
        return ratio;
    }
    return current;
}

inline QSizeF fillSize(QSizeF frame, std::optional<double> aspect) {
    const double w = frame.width();
    const double h = frame.height();
    const double a = aspect ? *aspect : (h == 0 ? 1.0 : w / h);
    if (a < 0.9 && h < w) {
        return {std::min(h * a, w), std::min(w / a, h)};
    }
    return {std::max(w, h * a), std::max(h, w / a)};
}

inline QSizeF fitSize(QSizeF frame, std::optional<double> aspect) {
    const double w = frame.width();
    const double h = frame.height();
    const double a = aspect ? *aspect : (h == 0 ? 1.777 : w / h);
    return {std::min(h * a, w), std::min(w / a, h)};
}

} // namespace pallix::callvideo
