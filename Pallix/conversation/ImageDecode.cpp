/*
 * Turns a null result from decodeImage into a thrown PallixAPIError with status 0, so callers get
 * either a non-null image or an exception.
 */
#include "conversation/ImageDecode.h"

#include "client/ApiError.h"

namespace pallix {

void throwImageDecodeError() {
    throw PallixAPIError(0, QStringLiteral("invalid_") + QStringLiteral("image"),
                         QStringLiteral("This image could not be displayed."));
}

QImage decodeAttachmentImage(const QByteArray& bytes, int maxPixelSize) {
    QImage image = decodeImage(bytes, maxPixelSize);
    if (image.isNull()) {
        throwImageDecodeError();
    }
    return image;
}

} // namespace pallix
