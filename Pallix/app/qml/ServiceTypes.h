#pragma once

#include "accounts/AccountStore.h"
#include "app/RootModel.h"
#include "media/MediaTrack.h"
#include "meetings/CallManager.h"
#include "store/AppShell.h"
#include "store/Store.h"
#include "store/StoreLinks.h"

#include <QtQml/qqml.h>

namespace pallix {

// The application's services as the views reach them (Environment and the view models hand them
// out): described to the QML tools so that the views' uses of their members are checked and
// compiled by type. None is made by a view. A type is described with its base class, which moc
// records only when the class names it qualified (pallix::Base); a base without Q_OBJECT (the
// timeline model's) leaves the type out.

struct PallixStoreForeign {
    Q_GADGET
    QML_FOREIGN(pallix::PallixStore)
    QML_NAMED_ELEMENT(PallixStore)
    QML_UNCREATABLE("The store belongs to the application")
};

struct AccountStoreForeign {
    Q_GADGET
    QML_FOREIGN(pallix::AccountStore)
    QML_NAMED_ELEMENT(AccountStore)
    QML_UNCREATABLE("The accounts belong to the application")
};

struct AppShellForeign {
    Q_GADGET
    QML_FOREIGN(pallix::AppShell)
    QML_ANONYMOUS
};

struct RootModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RootModel)
    QML_ANONYMOUS
};

struct StorePushServiceForeign {
    Q_GADGET
    QML_FOREIGN(pallix::StorePushService)
    QML_ANONYMOUS
};

struct CallManagerForeign {
    Q_GADGET
    QML_FOREIGN(pallix::CallManager)
    QML_NAMED_ELEMENT(CallManager)
    QML_UNCREATABLE("The call manager belongs to the application")
};

struct MediaTrackForeign {
    Q_GADGET
    QML_FOREIGN(pallix::MediaTrack)
    QML_ANONYMOUS // named at run time, beside the video renderer
};

} // namespace pallix
