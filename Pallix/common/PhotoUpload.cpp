/*
 * Checks picked image bytes and labels them for upload, or throws. The constructor tries heifType
 * first and otherwise lets QImageReader identify the content, which typeOfFormat then maps to an
 * extension and MIME type. The thumbnail function works on raw bytes and needs no PhotoUpload
 * object.
 */
#include "common/PhotoUpload.h"

#include "client/ApiError.h"
#include "common/HeifImage.h"
#include "common/ImageDecode.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

namespace pallix {

PhotoUpload::Type PhotoUpload::typeOfFormat(const QByteArray& format) {
    // Raster formats only: a vector image (SVG) can carry scripts and external references, and
    // the platform's other readers (icons, X bitmaps, portable anymaps) are no photos.
    static const QHash<QByteArray, Type> types{
        {"jpeg", {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")}},
        {"jpg", {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")}},
        {"png", {QStringLiteral("png"), QStringLiteral("image/png")}},
        {"gif", {QStringLiteral("gif"), QStringLiteral("image/gif")}},
        {"webp", {QStringLiteral("webp"), QStringLiteral("image/webp")}},
        {"bmp", {QStringLiteral("bmp"), QStringLiteral("image/bmp")}},
        {"tiff", {QStringLiteral("tiff"), QStringLiteral("image/tiff")}},
        {"tif", {QStringLiteral("tiff"), QStringLiteral("image/tiff")}},
    };
    // An unlisted format yields a Type with two empty strings, which the constructor treats as a
    // refusal.
    return types.value(format.toLower());
}

PhotoUpload::PhotoUpload(QByteArray bytes)
    : data(std::move(bytes)) {
    const auto invalid = [] {
        return PallixAPIError(0, QStringLiteral("invalid_photo"),
                              QStringLiteral("The selected photo could not be read."));
    };
    // HEIF content returns here, so it never has to pass the QImageReader checks below.
    if (const std::optional<HeifType> heif = heifType(data)) {
        fileExtension = heif->fileExtension;
        mimeType = heif->mimeType;
        return;
    }
    // The buffer reads the member in place and must outlive the reader that points to it.
    QBuffer buffer(&data);
    if (data.isEmpty() || !buffer.open(QIODevice::ReadOnly)) {
        throw invalid();
    }
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.imageCount() < 1) {
        throw invalid();
    }
    const Type type = typeOfFormat(reader.format());
    // size() asks for the dimensions without decoding the pixels, so passing this check doesn't
    // prove that the whole image decodes.
    if (type.fileExtension.isEmpty() || type.mimeType.isEmpty() || !reader.size().isValid()) {
        throw invalid();
    }
    fileExtension = type.fileExtension;
    mimeType = type.mimeType;
}

// A limit of 0 or less is raised to 1.
QImage PhotoUpload::thumbnail(const QByteArray& data, int maxPixelSize) {
    // Always decoded from the full first image (never an embedded preview), turned upright.
    return decodeImage(data, std::max(maxPixelSize, 1));
}

} // namespace pallix
