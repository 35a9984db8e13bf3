#include "common/ImageDecode.h"

#include "common/HeifImage.h"

#include <QBuffer>
#include <QImageReader>

namespace pallix {

namespace {

// Pictures whose declared size is past these are refused before any decoding. Qt's GIF reader
// spends about a third of a microsecond on every pixel of the logical screen, whatever its frames
// cover, so a few bytes can ask for many seconds: a GIF gets room for a 4K screen and no more.
constexpr qint64 pixelBudget = qint64(1) << 27;    // a 108-megapixel photo
constexpr qint64 gifPixelBudget = qint64(1) << 23; // 3840 by 2160 fits

qint64 pixels(QSize size) {
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

} // namespace

bool withinPixelBudget(const QByteArray& bytes, QSize declared) {
    if (pixels(declared) > pixelBudget) {
        return false;
    }
    if (!bytes.startsWith("GIF8")) {
        return true;
    }
    // Qt's reader may report less than the logical screen it then decodes: read the screen here.
    if (bytes.size() < 10) {
        return false;
    }
    const auto word = [&](int at) { return int(uchar(bytes[at])) | (int(uchar(bytes[at + 1])) << 8); };
    return std::max(qint64(word(6)) * word(8), pixels(declared)) <= gifPixelBudget;
}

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
    if (!withinPixelBudget(bytes, size)) {
        return {};
    }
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
    // A reader that reported less than it decoded (a GIF's screen) still gets its bound.
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize) {
        const QSize bounded = image.size().scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        image =
            image.scaled(bounded.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace pallix
