#pragma once

#include <QByteArray>
#include <QImage>

namespace pallix {

// Decodes image bytes straight to a bitmap whose longer side is at most maxPixelSize, with the
// image's own orientation applied and only the first frame; a null image when they do not decode.
// Safe to run off the GUI thread.
QImage decodeBoundedImage(const QByteArray& bytes, int maxPixelSize);

// The failure of bytes that are no image: status 0, "invalid_image", "This image could not be displayed.".
[[noreturn]] void throwImageDecodeError();

// decodeBoundedImage, throwing the decode failure instead of giving a null image.
QImage decodeAttachmentImage(const QByteArray& bytes, int maxPixelSize);

} // namespace pallix
