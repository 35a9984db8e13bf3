/*
 * Recognizes HEIC and AVIF data and decodes its primary image into a QImage through libheif. Both
 * entry points first check the brands at the start of the bytes, then open the container and its
 * primary image; the decoder goes on to check the size, decode, copy and scale down. libheif
 * objects are held by owning pointers, so each early return releases them. Failure is an empty
 * optional or a null QImage.
 */
#include "common/HeifImage.h"

#include <libheif/heif.h>

#include <memory>

namespace pallix {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};

// The file's primary image, read from the bytes in place (they must outlive the result).
struct Primary {
    // Declared before the handle so that it is destroyed after it.
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<const heif_image_handle, HandleRelease> handle;
};

std::optional<HeifType> typeOfBrands(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The brands stand at the front, so at most 4096 bytes are examined; fewer than 12 cannot hold
    // the box size, its type and the main brand.
    const int length = int(std::min<qsizetype>(bytes.size(), 4096));
    if (length < 12 || heif_check_filetype(data, length) != heif_filetype_yes_supported) {
        return std::nullopt;
    }
    const heif_brand2 main = heif_read_main_brand(data, length);
    const auto is = [main](const char* brand) { return main == heif_fourcc_to_brand(brand); };
    // The compatible-brand call can also return a negative error, hence the comparison with 1.
    // AVIF is tested first, so a file listing both brands is reported as AVIF.
    if (is("avif") || heif_has_compatible_brand(data, length, "avif") == 1) {
        return HeifType{QStringLiteral("avif"), QStringLiteral("image/avif")};
    }
    if (is("heic") || is("heix") || heif_has_compatible_brand(data, length, "heic") == 1) {
        return HeifType{QStringLiteral("heic"), QStringLiteral("image/heic")};
    }
    return std::nullopt;
}

std::optional<Primary> primaryImage(const QByteArray& bytes) {
    // The static makes heif_init run once per process, on the first call.
    static const bool ready = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(ready);
    Primary primary;
    primary.context.reset(heif_context_alloc());
    if (!primary.context ||
        heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                   size_t(bytes.size()), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_number_of_top_level_images(primary.context.get()) < 1) {
        return std::nullopt;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok ||
        !handle) {
        return std::nullopt;
    }
    // Owned before the size checks, so the return below releases the handle.
    primary.handle.reset(handle);
    if (heif_image_handle_get_width(handle) <= 0 || heif_image_handle_get_height(handle) <= 0) {
        return std::nullopt;
    }
    return primary;
}

} // namespace

std::optional<HeifType> heifType(const QByteArray& bytes) {
    std::optional<HeifType> type = typeOfBrands(bytes);
    // Matching brands are not enough: the container must also open and have a primary image. No
    // pixels are decoded here.
    if (!type || !primaryImage(bytes)) {
        return std::nullopt;
    }
    return type;
}

QImage decodeHeif(const QByteArray& bytes, int maxPixelSize, qint64 maxBytes) {
    if (!typeOfBrands(bytes)) {
        return {};
    }
    const std::optional<Primary> primary = primaryImage(bytes);
    if (!primary) {
        return {};
    }
    const qint64 width = heif_image_handle_get_width(primary->handle.get());
    const qint64 height = heif_image_handle_get_height(primary->handle.get());
    // Checked before decoding, so an oversized image costs no pixel memory. Four bytes per pixel
    // are counted even without alpha: 4000 x 3000 needs a limit of at least 48,000,000.
    if (width * height * 4 > maxBytes) {
        return {};
    }
    const bool alpha = heif_image_handle_has_alpha_channel(primary->handle.get()) != 0;
    heif_image* decoded = nullptr;
    // The decoder applies the file's rotation and mirroring itself.
    if (heif_decode_image(primary->handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !decoded) {
        return {};
    }
    const std::unique_ptr<const heif_image, ImageRelease> image(decoded);
    int stride = 0;
    // Rows may be padded, so the stride has to go to QImage along with the width.
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0) {
        return {};
    }
    QImage result = QImage(plane, decodedWidth, decodedHeight, stride,
                           alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                        .copy(); // the plane goes with the decoded image
    // Scaling only ever shrinks: 4000 x 3000 with a limit of 1000 becomes 1000 x 750. A limit of
    // zero or less keeps the full size.
    if (maxPixelSize > 0 && std::max(decodedWidth, decodedHeight) > maxPixelSize) {
        result = result.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return result;
}

} // namespace pallix
