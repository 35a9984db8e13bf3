/*
 * Registers C++ classes declared elsewhere as QML types, through gadget structs that carry only
 * the registration macros. Named types can be created from QML; anonymous ones cannot, but QML can
 * still use the instances that C++ hands it.
 */
#pragma once

#include "home/OverviewFeed.h"
#include "home/RoomRowsModel.h"
#include "home/SearchScreen.h"
#include "home/SpaceDashboard.h"

#include <QtQml/qqml.h>

namespace pallix {

// The dashboard's state object lives in the view-free library; the views create it by this name.
struct SpaceDashboardForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SpaceDashboard)
    QML_NAMED_ELEMENT(SpaceDashboard)
};

// Instances reach QML through properties such as SpaceDashboard's sidebarModel, which need the
// type registered for its members to resolve.
struct RoomRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomRowsModel)
    QML_ANONYMOUS
};

struct OverviewFeedForeign {
    Q_GADGET
    QML_FOREIGN(pallix::OverviewFeed)
    QML_NAMED_ELEMENT(OverviewFeed)
};

struct FeedEntriesModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::FeedEntriesModel)
    QML_ANONYMOUS
};

struct SharedFilesModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SharedFilesModel)
    QML_ANONYMOUS
};

struct SearchScreenForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SearchScreen)
    QML_NAMED_ELEMENT(SearchScreen)
};

struct SearchHitsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::SearchHitsModel)
    QML_ANONYMOUS
};

} // namespace pallix
