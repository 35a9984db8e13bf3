#pragma once

#include "rooms/ChannelDirectory.h"
#include "rooms/NewDirectConversation.h"
#include "rooms/NewRoomForm.h"
#include "rooms/SpacesPanel.h"

#include <QtQml/qqml.h>

namespace pallix {

// The state objects of the Spaces panel, the channel directory and the two new-conversation
// sheets live in the view-free library; the views create them by these names.
struct SpacesPanelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SpacesPanel)
    QML_NAMED_ELEMENT(SpacesPanel)
};

struct ChannelDirectoryForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ChannelDirectory)
    QML_NAMED_ELEMENT(ChannelDirectory)
};

struct NewRoomFormForeign {
    Q_GADGET
    QML_FOREIGN(pallix::NewRoomForm)
    QML_NAMED_ELEMENT(NewRoomForm)
};

struct NewDirectConversationForeign {
    Q_GADGET
    QML_FOREIGN(pallix::NewDirectConversation)
    QML_NAMED_ELEMENT(NewDirectConversationModel)
};

} // namespace pallix
