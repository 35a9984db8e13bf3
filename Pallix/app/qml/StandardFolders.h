#pragma once

#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <QUrl>
#include <QtQml/qqml.h>

namespace pallix {

// The user's folders where file dialogs open, as folder URLs. A folder the account does not have
// (a fresh account has no Pictures until the desktop makes one) gives the home folder: Qt's own
// dialog would open the working folder instead.
class StandardFolders : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl home READ home CONSTANT FINAL)
    Q_PROPERTY(QUrl pictures READ pictures CONSTANT FINAL)
    Q_PROPERTY(QUrl downloads READ downloads CONSTANT FINAL)

public:
    using QObject::QObject;
    static QUrl home() { return folder(QStandardPaths::HomeLocation); }
    static QUrl pictures() { return folder(QStandardPaths::PicturesLocation); }
    static QUrl downloads() { return folder(QStandardPaths::DownloadLocation); }

private:
    static QUrl folder(QStandardPaths::StandardLocation location) {
        const QString path = QStandardPaths::writableLocation(location);
        return QUrl::fromLocalFile(
            QFileInfo(path).isDir() ? path : QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    }
};

} // namespace pallix
