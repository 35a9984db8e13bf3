#pragma once

#include "common/ImageDecode.h"

#include <QByteArray>
#include <QImage>

namespace pallix {

// The failure of bytes that are no image: status 0, "invalid_image", "This image could not be displayed.".
[[noreturn]] void throwImageDecodeError();

// decodeImage, throwing the decode failure instead of giving a null image.
QImage decodeAttachmentImage(const QByteArray& bytes, int maxPixelSize);

} // namespace pallix
