#pragma once

#include "accounts/AccountStore.h"

#include "MemoryKeychain.h"
#include "TestSpace.h"

#include <QByteArray>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace profiletest {

// The local test Space with two signed-in users ("u1" active, "u2"); u1 has a bio, an email and a
// saved photo. The account store keeps its tokens in memory.
struct Fixture {
    testspace::TestSpace space;
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    testkit::MemoryKeychain keychain;
    std::unique_ptr<pallix::LocalMessageCache> cache;
    std::unique_ptr<pallix::AccountStore> accounts;

    Fixture();
    QList<testspace::Request> api(const QByteArray& method, const QString& path) const {
        return space.requestsTo(method, QString::fromLatin1(testspace::TestSpace::apiPrefix) + path);
    }
    // The user record the Space keeps for the account at index.
    QJsonObject spaceUser(int index = 0);
};

// Encoded pictures for the photo tables.
QByteArray encoded(const QImage& image, const char* format, int quality = -1);
QByteArray png(int width, int height, const QColor& color = QColor(Qt::red));
QByteArray jpeg(int width, int height, const QColor& color = QColor(Qt::blue));
// A JPEG of width x height stored on its side, with an EXIF orientation (6: turn right) that
// makes it stand upright at height x width.
QByteArray sidewaysJpeg(int width, int height);
// A GIF of two 1x1 frames: white, then black.
QByteArray twoFrameGif();
QByteArray svg();
// The picture in JPEG bytes, or null.
QImage decoded(const QByteArray& bytes);

} // namespace profiletest
