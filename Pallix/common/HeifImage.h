#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace pallix {

// Pictures in the HEIF container, HEIC (H.265) and AVIF (AV1), which Qt's own image readers do not
// know; read through libheif.
struct HeifType {
    QString fileExtension; // "heic" or "avif"
    QString mimeType;
};

// The type of the bytes when they are a HEIC or AVIF file with a primary image of a usable size;
// nothing for anything else. Safe to run off the GUI thread.
std::optional<HeifType> heifType(const QByteArray& bytes);

// The primary image, its orientation applied, no larger than maxPixelSize on its longer side (0 keeps
// its size); null when the bytes are no such file, it does not decode, or its bitmap would take more
// than maxBytes. Safe to run off the GUI thread.
QImage decodeHeif(const QByteArray& bytes, int maxPixelSize, qint64 maxBytes);

} // namespace pallix
