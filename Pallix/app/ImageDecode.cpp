#include "app/ImageDecode.h"

#include "app/HeifImage.h"

#include <QBuffer>
#include <QImageReader>

namespace pallix {

QImage decodeImage(const QByteArray& bytes, int maxPixelSize) {
    if (bytes.isEmpty()) {
        return {};
    }
    constexpr int allocationLimitMiB = 256; // far beyond any picture shown here
    // HEIC and AVIF, which Qt does not read; anything else costs a look at the first bytes.
    if (QImage heif = decodeHeif(bytes, maxPixelSize, qint64(allocationLimitMiB) * 1024 * 1024);
        !heif.isNull()) {
        return heif;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMiB);
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize size = reader.size();
    if (turned) {
        size.transpose();
    }
    if (size.isValid() && maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize) {
        QSize scaled = size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        if (turned) {
            scaled.transpose(); // the reader scales before it turns the picture
        }
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image;
    if (!reader.read(&image) || image.width() <= 0 || image.height() <= 0) {
        return {};
    }
    return image;
}

} // namespace pallix
