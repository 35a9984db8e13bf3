#pragma once

#include <QByteArray>
#include <QString>

namespace pallix {

// A picked image that passed the image test before upload. The bytes are kept as given: nothing
// is re-encoded.
struct PhotoUpload {
    QByteArray data;
    QString fileExtension;
    QString mimeType;

    // Throws PallixAPIError (status 0, "invalid_photo", "The selected photo could not be read.")
    // when the bytes hold no readable image. Safe to run off the GUI thread.
    explicit PhotoUpload(QByteArray bytes);
};

} // namespace pallix
