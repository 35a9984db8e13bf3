/*
 * Makes the room details' models known to QML through empty gadget structs, each pointing at its
 * class with QML_FOREIGN, so the model headers need no QML registration of their own. The structs
 * hold no state and no logic; the type registration reads their macros. A model that views should
 * create by name needs its own struct here.
 */
#pragma once

#include "rooms/AddPeopleModel.h"
#include "rooms/ChannelSettingsModel.h"
#include "rooms/MembersPanelModel.h"
#include "rooms/RoomDetailsModel.h"
#include "rooms/SharingPaneModel.h"
#include "rooms/UserCardModel.h"
#include "rooms/WebhooksPaneModel.h"

#include <QtQml/qqml.h>

namespace pallix {

// The room details' state objects live in the view-free library; the views create them by these names.
struct RoomDetailsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomDetailsModel)
    QML_NAMED_ELEMENT(RoomDetailsModel)
};

struct RoomMembersPanelModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomMembersPanelModel)
    QML_NAMED_ELEMENT(RoomMembersPanelModel)
};

struct UserCardModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::UserCardModel)
    QML_NAMED_ELEMENT(UserCardModel)
};

struct WebhooksPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::WebhooksPaneModel)
    QML_NAMED_ELEMENT(WebhooksPaneModel)
};

// Anonymous, so QML can use the list through the webhooks property but cannot create one;
// WebhooksPaneModel makes and owns it.
struct WebhookListModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::WebhookListModel)
    QML_ANONYMOUS
};

struct ChannelSettingsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ChannelSettingsModel)
    QML_NAMED_ELEMENT(ChannelSettingsModel)
};

struct AddPeopleModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::AddPeopleModel)
    QML_NAMED_ELEMENT(AddPeopleModel)
};

struct SharingPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SharingPaneModel)
    QML_NAMED_ELEMENT(SharingPaneModel)
};

} // namespace pallix
