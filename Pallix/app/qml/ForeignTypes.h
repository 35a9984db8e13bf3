#pragma once

#include "accounts/AccountStore.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The long-lived objects as QML sees them: typed, never created from QML.
struct AccountStoreForeign {
    Q_GADGET
    QML_FOREIGN(pallix::AccountStore)
    QML_NAMED_ELEMENT(AccountStore)
    QML_UNCREATABLE("Provided by the application")
};

} // namespace pallix
