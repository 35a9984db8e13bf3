#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace pallix::CallGrid {

// Where the tiles of a call stage go, in points from the stage's top-left corner.
struct Placement {
    QList<std::optional<QRectF>> tiles; // one per tile, in the caller's order; none: not shown
    std::optional<QRectF> surface;      // the shared screen
    std::optional<QRectF> more;         // the tile that counts the hidden ones
    int hidden = 0;
};

inline constexpr double aspect = 4.0 / 3.0;

Placement placement(int count, bool compact, int presenterIndex, bool noSurface, QSizeF size);
QList<int> tileOrder(int count, int presenterIndex);
Placement stripPlacement(int count, int presenterIndex, double width, double height);
Placement columnPlacement(int count, int presenterIndex, double width, double height);
// The capture size nearest to 1280 × 720; the earliest of equally near ones.
std::optional<int> nearestFormatIndex(const QList<QSizeF>& sizes);
// "<name> joined", "<name> left", "<name> stopped sharing", "<name> is sharing", in that order.
QStringList participantAnnouncements(const QMap<QString, QString>& before,
                                     const QMap<QString, QString>& after,
                                     const std::optional<QString>& sharerBefore,
                                     const std::optional<QString>& sharerAfter);
// The elapsed time "m:ss" since a Space timestamp; nothing when it does not read.
std::optional<QString> durationText(const std::optional<QString>& startedAt, const QDateTime& now);

} // namespace pallix::CallGrid
