#include "SoftShadow.h"

#include <QCache>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pallix {

namespace {

// One box pass over premultiplied pixels, along rows (horizontal) or columns.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // Pixels are reached through one pointer: scanLine() per pixel checked for sharing each time.
    auto* const pixels = reinterpret_cast<quint32*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(quint32));
    const qsizetype lineStep = horizontal ? stride : 1;
    const qsizetype pixelStep = horizontal ? 1 : stride;
    QList<quint32> line(length);
    for (int l = 0; l < lines; ++l) {
        quint32* const first = pixels + l * lineStep;
        for (int i = 0; i < length; ++i) {
            line[i] = first[i * pixelStep];
        }
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) {
                return;
            }
            const quint32 p = line[i];
            sum[0] += sign * int(p & 0xff);
            sum[1] += sign * int((p >> 8) & 0xff);
            sum[2] += sign * int((p >> 16) & 0xff);
            sum[3] += sign * int((p >> 24) & 0xff);
        };
        for (int i = -radius; i < radius; ++i) {
            add(i, 1);
        }
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            first[i * pixelStep] = quint32(sum[0] / window) | quint32(sum[1] / window) << 8 |
                                   quint32(sum[2] / window) << 16 | quint32(sum[3] / window) << 24;
            add(i - radius, -1);
        }
    }
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void SoftShadow::setColor(const QColor& color) {
    if (m_color != color) {
        m_color = color;
        emit shapeChanged();
        update();
    }
}

void SoftShadow::setCornerRadius(qreal radius) {
    if (!qFuzzyCompare(m_cornerRadius, radius)) {
        m_cornerRadius = radius;
        emit shapeChanged();
        update();
    }
}

void SoftShadow::setBlur(qreal blur) {
    if (!qFuzzyCompare(m_blur, blur)) {
        m_blur = blur;
        emit shapeChanged();
        update();
    }
}

QImage SoftShadow::shapeImage(QSize size, qreal cornerRadius, qreal inset, const QColor& color) {
    // Along the straight edges a pixel's coverage is the share of it inside each edge; at the
    // corners, how far its centre lies inside the arc (half a pixel either way). Not drawn with
    // QPainter: its fills are split over a shared thread pool, and a frame's sync, holding the
    // window's thread, waited on that pool for tens of milliseconds while the pool was busy.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
    const double halfWidth = std::max(shape.width() / 2, 0.0);
    const double halfHeight = std::max(shape.height() / 2, 0.0);
    const double radius = std::clamp(cornerRadius, 0.0, std::min(halfWidth, halfHeight));
    const QPointF centre = shape.center();
    const QRgb rgba = color.rgba();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double qy = std::abs(y + 0.5 - centre.y()) - (halfHeight - radius);
        for (int x = 0; x < size.width(); ++x) {
            const double qx = std::abs(x + 0.5 - centre.x()) - (halfWidth - radius);
            double coverage = 0;
            if (qx > 0 && qy > 0 && radius >= 1) {
                coverage = std::clamp(0.5 - (std::hypot(qx, qy) - radius), 0.0, 1.0);
            } else {
                coverage =
                    std::clamp(0.5 - (qx - radius), 0.0, 1.0) * std::clamp(0.5 - (qy - radius), 0.0, 1.0);
            }
            line[x] = qPremultiply(
                qRgba(qRed(rgba), qGreen(rgba), qBlue(rgba), int(std::lround(qAlpha(rgba) * coverage))));
        }
    }
    return image;
}

QImage SoftShadow::shadowImage(QSize size, qreal cornerRadius, qreal blur, const QColor& color) {
    if (size.isEmpty()) {
        return {};
    }
    static QMutex mutex;
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    const QString key = QStringLiteral("%1x%2 %3 %4 %5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(blur)
                            .arg(color.rgba(), 8, 16);
    // Painting may run on the scene graph's threads, one per window.
    const QMutexLocker lock(&mutex);
    if (const QImage* cached = cache.object(key)) {
        return *cached;
    }
    QImage image = shapeImage(size, cornerRadius, blur, color);
    // Three box passes each way come close to a Gaussian of about a third of the blur.
    const int radius = std::max(1, int(std::lround(blur / 3.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
    cache.insert(key, new QImage(image), int(image.sizeInBytes()));
    return image;
}

SoftShadow::Patch SoftShadow::ninePatch(QSize size, qreal cornerRadius, qreal blur, const QColor& color) {
    // Past the margin each row (column) of the shadow is the same: the blur spreads the straight
    // edge no further than `blur`, and the corner's curve ends at blur + radius from the edge.
    // Two pixels more keep the stretched pixel's neighbours equal to it under linear filtering.
    const int margin = int(std::ceil(2 * blur + std::max(cornerRadius, 0.0))) + 2;
    const QSize patch(std::min(size.width(), 2 * margin + 1), std::min(size.height(), 2 * margin + 1));
    return {shadowImage(patch, cornerRadius, blur, color), margin};
}

namespace {

// The shadow's nine pieces over one shared texture.
class ShadowNode : public QSGNode {
public:
    ~ShadowNode() override { delete texture; }
    QSGTexture* texture = nullptr;
    qint64 key = 0;
    QSGImageNode* pieces[9] = {};
};

// Splits `length` pixels of the item into the patch's three spans (start, stretched middle, end):
// the patch's span sizes and the item's.
struct Spans {
    qreal source[3];
    qreal target[3];
};

Spans spans(int patchLength, int margin, qreal length, qreal pixelRatio) {
    if (patchLength < 2 * margin + 1) {
        // The patch is the whole shadow this way: nothing to stretch.
        return {{qreal(patchLength), 0, 0}, {length, 0, 0}};
    }
    const qreal end = margin / pixelRatio;
    return {{qreal(margin), 1, qreal(margin)}, {end, std::max(length - 2 * end, 0.0), end}};
}

} // namespace

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<ShadowNode*>(old);
    // The patch is made in device pixels, so a shadow stays as smooth on a scaled screen.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (size.isEmpty() || m_color.alpha() == 0 || !window()) {
        delete node;
        return nullptr;
    }
    const Patch patch = ninePatch(size, m_cornerRadius * ratio, m_blur * ratio, m_color);
    const qint64 key = patch.image.cacheKey();
    if (!node) {
        node = new ShadowNode;
        for (QSGImageNode*& piece : node->pieces) {
            piece = window()->createImageNode();
            piece->setFiltering(QSGTexture::Linear);
            node->appendChildNode(piece);
        }
    }
    if (node->key != key) {
        // The old texture goes only once no piece uses it: setting a piece's texture compares it
        // with the pieces that still hold the old one.
        QSGTexture* const previous =
            std::exchange(node->texture, window()->createTextureFromImage(patch.image));
        node->key = key;
        for (QSGImageNode* piece : node->pieces) {
            piece->setTexture(node->texture);
        }
        delete previous;
    }
    const Spans across = spans(patch.image.width(), patch.margin, width(), ratio);
    const Spans down = spans(patch.image.height(), patch.margin, height(), ratio);
    qreal sourceY = 0;
    qreal targetY = 0;
    for (int row = 0; row < 3; ++row) {
        qreal sourceX = 0;
        qreal targetX = 0;
        for (int column = 0; column < 3; ++column) {
            QSGImageNode* piece = node->pieces[row * 3 + column];
            piece->setSourceRect(QRectF(sourceX, sourceY, across.source[column], down.source[row]));
            piece->setRect(QRectF(targetX, targetY, across.target[column], down.target[row]));
            sourceX += across.source[column];
            targetX += across.target[column];
        }
        sourceY += down.source[row];
        targetY += down.target[row];
    }
    return node;
}

} // namespace pallix
