/*
 * Finds the source folder, from the environment variable when that is not empty and otherwise from
 * the path compiled in, and encodes one-colour PNG pictures in memory.
 */
#include "TestKit.h"

#include <QBuffer>
#include <QImage>

namespace testkit {

QString sourceDir() {
    const QByteArray fromEnv = qgetenv("PALLIX_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(PALLIX_SOURCE_DIR_FALLBACK) : QString::fromLocal8Bit(fromEnv);
}

QByteArray pngBytes(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace testkit
