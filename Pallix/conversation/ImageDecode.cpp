#include "conversation/ImageDecode.h"

#include "client/ApiError.h"

#include <QBuffer>
#include <QImageReader>

namespace pallix {

QImage decodeBoundedImage(const QByteArray& bytes, int maxPixelSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    if (size.isValid() && maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize) {
        QSize scaled = size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
            scaled.transpose(); // the reader scales before it rotates
        }
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

void throwImageDecodeError() {
    throw PallixAPIError(0, QStringLiteral("invalid_") + QStringLiteral("image"),
                         QStringLiteral("This image could not be displayed."));
}

QImage decodeAttachmentImage(const QByteArray& bytes, int maxPixelSize) {
    QImage image = decodeBoundedImage(bytes, maxPixelSize);
    if (image.isNull()) {
        throwImageDecodeError();
    }
    return image;
}

} // namespace pallix
