#pragma once

#include "home/RoomRowsModel.h"
#include "home/SpaceDashboard.h"

#include <QtQml/qqmlregistration.h>

namespace pallix {

// The dashboard's state object lives in the view-free library; the views create it by this name.
struct SpaceDashboardForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SpaceDashboard)
    QML_NAMED_ELEMENT(SpaceDashboard)
};

struct RoomRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomRowsModel)
    QML_ANONYMOUS
};

} // namespace pallix
