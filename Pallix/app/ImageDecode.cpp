#include "app/ImageDecode.h"

#include <QBuffer>
#include <QImageReader>

namespace pallix {

QImage decodeImage(const QByteArray& bytes, int maxPixelSize) {
    if (bytes.isEmpty()) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256); // MiB; far beyond any avatar or logo
    const QSize size = reader.size();
    if (maxPixelSize > 0 && size.isValid() && std::max(size.width(), size.height()) > maxPixelSize) {
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return {};
    }
    return image;
}

} // namespace pallix
