#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// A soft drop shadow under a rounded rectangle (a circle when the radius is half its side), drawn
// from a blurred image that is made once per size, radius, blur and colour and then shared. It
// stands in for a shader effect per item: nothing is compiled, nothing renders offscreen.
// The shape is the item's rectangle inset by `blur` on every side; place the item so that inset
// rectangle sits where the shadow falls (the shape's rectangle moved by the offset).
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);

    void paint(QPainter* painter) override;

    // The shared image for a shadow of this size (shape plus blur margins); made on first use.
    static QImage shadowImage(QSize size, qreal cornerRadius, qreal blur, const QColor& color);

signals:
    void shapeChanged();

private:
    QColor m_color = QColor(0, 0, 0, 40);
    qreal m_cornerRadius = 0;
    qreal m_blur = 8;
};

} // namespace pallix
