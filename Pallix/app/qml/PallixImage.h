#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// Image bytes drawn to fill the item (aspect fill, centred), clipped to a circle or a rounded
// rectangle, at the display's resolution. `valid` tells whether the bytes decoded.
class PallixImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray data READ data WRITE setData NOTIFY dataChanged FINAL)
    Q_PROPERTY(bool circular READ circular WRITE setCircular NOTIFY shapeChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged FINAL)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged FINAL)

public:
    explicit PallixImage(QQuickItem* parent = nullptr);

    QByteArray data() const { return m_data; }
    void setData(const QByteArray& data);
    bool circular() const { return m_circular; }
    void setCircular(bool circular);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool valid() const { return !m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void dataChanged();
    void shapeChanged();
    void validChanged();

private:
    QByteArray m_data;
    QImage m_image;
    bool m_circular = false;
    qreal m_radius = 0;
};

} // namespace pallix
