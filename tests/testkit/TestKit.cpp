#include "TestKit.h"

namespace testkit {

QString sourceDir() {
    const QByteArray fromEnv = qgetenv("PALLIX_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(PALLIX_SOURCE_DIR_FALLBACK) : QString::fromLocal8Bit(fromEnv);
}

} // namespace testkit
