#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pallix {

// A picked photo that passed the image check, ready to upload. The bytes are kept exactly as given:
// never re-encoded, resized or stripped.
struct PhotoUpload {
    QByteArray data;
    QString fileExtension; // without the dot ("jpeg", "png")
    QString mimeType;

    // Throws PallixAPIError (status 0, "invalid_photo", "The selected photo could not be read.")
    // unless the bytes hold at least one image of a raster format we upload (JPEG, PNG, GIF, WebP,
    // BMP, TIFF, HEIC, AVIF). Vector images (SVG) are refused. Safe to run off the GUI thread.
    explicit PhotoUpload(QByteArray bytes);

    // A bitmap of the first image, its orientation applied, no larger than maxPixelSize on its
    // longer side; null when the bytes hold no image. Safe to run off the GUI thread.
    static QImage thumbnail(const QByteArray& data, int maxPixelSize);

    // The upload type of a format name as QImageReader reports it; empty for formats we refuse.
    struct Type {
        QString fileExtension;
        QString mimeType;
    };
    static Type typeOfFormat(const QByteArray& format);
};

} // namespace pallix
