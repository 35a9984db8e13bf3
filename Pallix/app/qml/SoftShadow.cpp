#include "SoftShadow.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pallix {

namespace {

// One box pass over premultiplied pixels, along rows (horizontal) or columns.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    QList<quint32> line(length);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> quint32& {
            return horizontal ? reinterpret_cast<quint32*>(image.scanLine(l))[i]
                              : reinterpret_cast<quint32*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i) {
            line[i] = at(i);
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
            at(i) = quint32(sum[0] / window) | quint32(sum[1] / window) << 8 |
                    quint32(sum[2] / window) << 16 | quint32(sum[3] / window) << 24;
            add(i - radius, -1);
        }
    }
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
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
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(blur, blur, -blur, -blur);
        painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    }
    // Three box passes each way come close to a Gaussian of about a third of the blur.
    const int radius = std::max(1, int(std::lround(blur / 3.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
    cache.insert(key, new QImage(image), int(image.sizeInBytes()));
    return image;
}

void SoftShadow::paint(QPainter* painter) {
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    const QImage image = shadowImage(size, m_cornerRadius, m_blur, m_color);
    if (!image.isNull()) {
        painter->drawImage(QRectF(0, 0, width(), height()), image);
    }
}

} // namespace pallix
