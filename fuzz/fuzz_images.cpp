// Images: any bytes to the app's one image decoder, at full size and bounded as avatars and
// previews ask, with a small allocation limit so that a huge announced size fails fast.

#include "FuzzSupport.h"

#include "common/ImageDecode.h"

#include <QImageReader>

using namespace pallix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    for (const int bound : {0, 64}) {
        const QImage image = decodeImage(bytes, bound);
        if (image.isNull()) {
            continue;
        }
        fuzz::check(image.width() > 0 && image.height() > 0, "an empty image that is not null");
        if (bound > 0) {
            fuzz::check(std::max(image.width(), image.height()) <= bound, "an image over its bound",
                        QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
        }
    }
    return 0;
}
