#pragma once

// Small helpers shared by the fuzz targets.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A broken promise of the code under test: reported like a crash, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const QString& detail = {}) {
    QString shown;
    for (const QChar c : detail.left(8000)) {
        shown += (c.unicode() < 0x20 && c != u'\n')
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'))
                     : QString(c);
    }
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, qPrintable(shown));
    std::abort();
}

inline void check(bool ok, const char* what, const QString& detail = {}) {
    if (!ok) {
        fail(what, detail);
    }
}

// Some code reaches QObject machinery; one application object lives for the whole run.
inline void ensureApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

} // namespace fuzz
