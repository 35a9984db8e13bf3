#pragma once

#include "content/WebWidgetSetup.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqml.h>

namespace pallix {

// The views' way to the web engine's side of web widgets: a page loads only into a guarded
// profile, from the address its page server gives.
class WebWidgetGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Brings in the engine's side if need be; false when there is none to guard a page.
    Q_INVOKABLE bool prepare() const { return prepareWebWidgetGuard(); }
    Q_INVOKABLE bool protect(QObject* profile) const { return guardWebProfile(profile); }
    Q_INVOKABLE QUrl publish(QObject* profile, const QString& html) const {
        return publishWidgetPage(profile, html);
    }
};

} // namespace pallix
