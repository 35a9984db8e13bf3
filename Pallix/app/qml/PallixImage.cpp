/*
 * Decodes image bytes once when they are set and keeps the result, so that painting only scales,
 * centres and clips it. Changes to the data or the shape schedule a repaint through update().
 */
#include "PallixImage.h"

#include "common/ImageDecode.h"

#include <QPainter>
#include <QPainterPath>

namespace pallix {

PallixImage::PallixImage(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PallixImage::setData(const QByteArray& data) {
    if (data == m_data) {
        return;
    }
    // Taken before the image is replaced, so that validChanged is emitted only when the outcome
    // flips, not when one good image follows another.
    const bool wasValid = valid();
    m_data = data;
    // Avatars and logos are small; 1024 pixels keep them sharp on any display.
    m_image = decodeImage(m_data, 1024);
    emit dataChanged();
    if (valid() != wasValid) {
        emit validChanged();
    }
    update();
}

void PallixImage::setCircular(bool circular) {
    if (circular != m_circular) {
        m_circular = circular;
        emit shapeChanged();
        update();
    }
}

void PallixImage::setRadius(qreal radius) {
    if (!qFuzzyCompare(radius, m_radius)) {
        m_radius = radius;
        emit shapeChanged();
        update();
    }
}

void PallixImage::paint(QPainter* painter) {
    // Also keeps the divisions by the image's size below from dividing by zero.
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF bounds(0, 0, width(), height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (m_circular) {
        clip.addEllipse(bounds);
    } else {
        clip.addRoundedRect(bounds, m_radius, m_radius);
    }
    painter->setClipPath(clip);
    // The larger ratio covers the item both ways. A 200x100 image in a 50x50 item gets scale 0.5
    // and is drawn 100x50 from x = -25, and the clip cuts off 25 on either side.
    const double scale = std::max(bounds.width() / m_image.width(), bounds.height() / m_image.height());
    const QSizeF drawn(m_image.width() * scale, m_image.height() * scale);
    const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter->drawImage(target, m_image);
}

} // namespace pallix
