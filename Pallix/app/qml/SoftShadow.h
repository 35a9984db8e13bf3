#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// A soft drop shadow under a rounded rectangle (a circle when the radius is half its side). It is
// drawn from a small blurred nine-patch image, made once per radius, blur and colour and shared:
// its corners are drawn as they are and its middle row and column stretched, so a shadow costs
// the same at any size and nothing is compiled or rendered offscreen.
// The shape is the item's rectangle inset by `blur` on every side; place the item so that inset
// rectangle sits where the shadow falls (the shape's rectangle moved by the offset).
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged FINAL)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged FINAL)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged FINAL)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);

    // The rounded rectangle `inset` pixels inside an image of this size, antialiased, before the
    // blur.
    static QImage shapeImage(QSize size, qreal cornerRadius, qreal inset, const QColor& color);

    // The whole shadow of this size (shape plus blur margins), blurred as one image.
    static QImage shadowImage(QSize size, qreal cornerRadius, qreal blur, const QColor& color);

    // The nine-patch for a shadow of this size: at most 2 * margin + 1 pixels each way, where
    // `margin` is how far the corners reach; the middle pixel row and column are the ones to
    // stretch. Shared between shadows of the same radius, blur and colour.
    struct Patch {
        QImage image;
        int margin = 0;
    };
    static Patch ninePatch(QSize size, qreal cornerRadius, qreal blur, const QColor& color);

signals:
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor m_color = QColor(0, 0, 0, 40);
    qreal m_cornerRadius = 0;
    qreal m_blur = 8;
};

} // namespace pallix
