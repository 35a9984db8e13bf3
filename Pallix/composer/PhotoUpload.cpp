/*
 * Checks that picked bytes hold an image and derives the file extension and MIME type for it. The
 * buffer reads from the data member, so the bytes must be moved there first.
 */
#include "composer/PhotoUpload.h"

#include "client/ApiError.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

namespace pallix {

PhotoUpload::PhotoUpload(QByteArray bytes)
    : data(std::move(bytes)) {
    const auto invalid = [] {
        return PallixAPIError(0, QStringLiteral("invalid_photo"),
                              QStringLiteral("The selected photo could not be read."));
    };
    QBuffer buffer(&data);
    if (data.isEmpty() || !buffer.open(QIODevice::ReadOnly)) {
        throw invalid();
    }
    QImageReader reader(&buffer);
    // There is no file name to go by, so the content decides the format.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !reader.canRead() || !reader.size().isValid() || reader.imageCount() == 0) {
        throw invalid();
    }
    // "jpg" becomes "jpeg"; an unlisted format such as "png" is used as it is.
    static const QHash<QByteArray, QString> extensions{
        {"jpg", QStringLiteral("jpeg")}, {"tif", QStringLiteral("tiff")}, {"svgz", QStringLiteral("svg")}};
    fileExtension = extensions.value(format, QString::fromLatin1(format));
    // If the MIME database names no image type, the type is built from the extension.
    const QMimeType mime = QMimeDatabase().mimeTypeForData(data);
    mimeType = mime.name().startsWith(QLatin1String("image/")) ? mime.name()
                                                               : QStringLiteral("image/") + fileExtension;
}

} // namespace pallix
