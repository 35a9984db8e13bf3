#pragma once

#include <QByteArray>
#include <QImage>

namespace pallix {

// Decodes image bytes with the orientation applied; a null image for bytes that are no image or
// would need an unreasonable amount of memory. maxPixelSize > 0 bounds the longer side.
QImage decodeImage(const QByteArray& bytes, int maxPixelSize = 0);

} // namespace pallix
