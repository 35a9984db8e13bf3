/*
 * Turns a tile count and a stage size into rectangles, and holds the small call-stage calculations
 * that need no manager. Placement is the entry point: without a shared surface it fills an even
 * grid, and with one it puts a short row of tiles under the surface on compact stages or a column
 * to its right on wide ones. Both surface layouts ask tileOrder who comes first, then write each
 * rectangle back at the caller's own index. The remaining functions pick a capture size, phrase
 * changes between two participant snapshots and format elapsed time. Nothing here keeps state
 * between calls.
 */
#include "meetings/CallGrid.h"

#include "model/Timestamp.h"

#include <algorithm>
#include <cmath>

namespace pallix::CallGrid {

namespace {

constexpr double columnWidth = 232;
constexpr double gap = 14;
// At the 4:3 aspect this height gives a width of exactly 232, the column width, so the tallest
// tile still fits its column.
constexpr double maxTileHeight = 174;
constexpr double moreHeight = 44;
constexpr int maxShown = 4;
constexpr double stripHeight = 56;
constexpr double stripSpacing = 8;

// Needs a count of at least one, since the row count becomes a divisor; placement filters out
// smaller counts first.
Placement gridPlacement(int count, bool compact, double width, double height) {
    int columns = 1;
    if (count > 1) {
        if (compact) {
            // Two people on a compact stage are stacked in one column; three or more use two
            // columns.
            columns = count == 2 ? 1 : 2;
        } else {
            columns = count <= 4 ? 2 : count <= 6 ? 3 : 4;
        }
    }
    // Integer division rounded up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows.
    const int rows = (count + columns - 1) / columns;
    const double spacing = compact ? 10 : 14;
    const double cellWidth = (width - spacing * (columns - 1)) / columns;
    const double cellHeight = (height - spacing * (rows - 1)) / rows;
    // The tighter of the two cell dimensions decides the size. Four tiles on a wide 800 by 600
    // stage have cells of 393 by 293; 293 at 4:3 is about 390.7 wide, which fits, so height wins.
    // The floor of 1 keeps the tile positive when spacing alone exceeds the stage.
    const double tileWidth = std::max(std::min(cellHeight * aspect, cellWidth), 1.0);
    const double tileHeight = tileWidth / aspect;
    // The block as a whole is centred, but a short last row is not: it fills from the left and
    // leaves its gap on the right.
    const double left = (width - (spacing * (columns - 1) + tileWidth * columns)) / 2;
    const double top = (height - (spacing * (rows - 1) + tileHeight * rows)) / 2;
    Placement result;
    for (int i = 0; i < count; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        result.tiles.append(QRectF(left + (spacing + tileWidth) * column, top + (spacing + tileHeight) * row,
                                   tileWidth, tileHeight));
    }
    return result;
}

} // namespace

// Moves a valid presenter to the front and keeps the others in sequence: count 4 with presenter 2
// gives 2, 0, 1, 3. An index outside the range, such as -1, leaves the plain order.
QList<int> tileOrder(int count, int presenterIndex) {
    QList<int> order;
    const bool presenter = presenterIndex >= 0 && presenterIndex < count;
    if (presenter) {
        order.append(presenterIndex);
    }
    for (int i = 0; i < count; ++i) {
        if (!presenter || i != presenterIndex) {
            order.append(i);
        }
    }
    return order;
}

Placement columnPlacement(int count, int presenterIndex, double width, double height) {
    const QList<int> order = tileOrder(count, presenterIndex);
    const int shown = std::min<int>(count, maxShown);
    const int hidden = count - shown;
    // Six people at height 600: four are shown, 600 - 42 leaves 558, and the counter tile with its
    // gap takes 58 more. The remaining 500 gives tiles 125 high, and the counter starts at 139 * 4
    // = 556 and ends exactly at 600.
    double available = height - gap * (shown - 1);
    if (hidden > 0) {
        available -= moreHeight + gap;
    }
    // The divisor is kept at one or more so that a direct call with a count of zero does not
    // divide by zero.
    const double tile = std::clamp(available / std::max(shown, 1), 1.0, maxTileHeight);
    Placement result;
    result.tiles = QList<std::optional<QRectF>>(count);
    for (int k = 0; k < shown; ++k) {
        // The position k sets the vertical slot, while order[k] is the caller's index. Entries
        // never reached here stay empty, which marks those tiles as not shown.
        result.tiles[order[k]] = QRectF((width - columnWidth) + (columnWidth - tile * aspect) / 2,
                                        k * (tile + gap), tile * aspect, tile);
    }
    result.surface = QRectF(0, 0, std::max(width - columnWidth - gap, 0.0), height);
    if (hidden > 0) {
        result.more = QRectF(width - columnWidth, (tile + gap) * shown, columnWidth, moreHeight);
    }
    result.hidden = hidden;
    return result;
}

Placement stripPlacement(int count, int presenterIndex, double width, double height) {
    const QList<int> order = tileOrder(count, presenterIndex);
    const int shown = std::min<int>(count, maxShown);
    const int hidden = count - shown;
    const double tileWidth = stripHeight * aspect;
    const double step = tileWidth + stripSpacing;
    Placement result;
    result.tiles = QList<std::optional<QRectF>>(count);
    for (int k = 0; k < shown; ++k) {
        // Strip tiles keep their fixed size whatever the stage width.
        result.tiles[order[k]] = QRectF(k * step, height - stripHeight, tileWidth, stripHeight);
    }
    result.surface = QRectF(0, 0, width, std::max(height - stripHeight - 12, 0.0));
    if (hidden > 0) {
        // The counter takes only the width that is left. On a stage 360 wide, four steps of about
        // 82.7 end at 330.7, so it gets about 29.3 instead of a full 74.7, and zero once the tiles
        // use up the width.
        result.more = QRectF(shown * step, height - stripHeight,
                             std::max(0.0, std::min(width - shown * step, tileWidth)), stripHeight);
    }
    result.hidden = hidden;
    return result;
}

Placement placement(int count, bool compact, int presenterIndex, bool noSurface, QSizeF size) {
    if (count < 1) {
        return {};
    }
    // Written as a negated test so that a NaN dimension also ends here. The list still has one
    // empty entry per tile, so callers can index it as usual.
    if (!(size.width() > 0 && size.height() > 0)) {
        Placement empty;
        empty.tiles = QList<std::optional<QRectF>>(count);
        return empty;
    }
    if (!noSurface) {
        return compact ? stripPlacement(count, presenterIndex, size.width(), size.height())
                       : columnPlacement(count, presenterIndex, size.width(), size.height());
    }
    return gridPlacement(count, compact, size.width(), size.height());
}

std::optional<int> nearestFormatIndex(const QList<QSizeF>& sizes) {
    if (sizes.isEmpty()) {
        return std::nullopt;
    }
    int best = 0;
    // Distance is the sum of the width and height differences, so 640 by 480 (640 + 240 = 880)
    // beats 1920 by 1080 (640 + 360 = 1000).
    double bestDistance = std::abs(sizes[0].width() - 1280) + std::abs(sizes[0].height() - 720);
    for (int i = 1; i < sizes.size(); ++i) {
        const double distance = std::abs(sizes[i].width() - 1280) + std::abs(sizes[i].height() - 720);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QStringList participantAnnouncements(const QMap<QString, QString>& before,
                                     const QMap<QString, QString>& after,
                                     const std::optional<QString>& sharerBefore,
                                     const std::optional<QString>& sharerAfter) {
    // People are compared by key alone, so a changed name under the same key announces nothing.
    QStringList texts;
    // QMap iterates its keys in ascending order.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key())) {
            texts.append(it.value() + QStringLiteral(" joined"));
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            texts.append(it.value() + QStringLiteral(" left"));
        }
    }
    if (sharerBefore && sharerBefore != sharerAfter) {
        // The earlier snapshot is asked first because a sharer who has just left is no longer in
        // the later one. When sharing passes from one person to another, both this text and the
        // next are added.
        const QString name = before.contains(*sharerBefore)  ? before.value(*sharerBefore)
                             : after.contains(*sharerBefore) ? after.value(*sharerBefore)
                                                             : QStringLiteral("Someone");
        texts.append(name + QStringLiteral(" stopped sharing"));
    }
    if (sharerAfter && sharerAfter != sharerBefore) {
        const QString name =
            after.contains(*sharerAfter) ? after.value(*sharerAfter) : QStringLiteral("Someone");
        texts.append(name + QStringLiteral(" is sharing"));
    }
    return texts;
}

std::optional<QString> durationText(const std::optional<QString>& startedAt, const QDateTime& now) {
    if (!startedAt) {
        return std::nullopt;
    }
    const std::optional<QDateTime> start = parseServerTimestamp(*startedAt);
    if (!start) {
        return std::nullopt;
    }
    // A start later than the local clock counts as zero instead of giving a negative time.
    const qint64 seconds = std::max<qint64>(0, start->msecsTo(now) / 1000);
    // Minutes do not roll over into hours: 3725 seconds read as 62:05.
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

} // namespace pallix::CallGrid
