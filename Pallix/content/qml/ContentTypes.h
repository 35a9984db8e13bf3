#pragma once

#include "content/ContentRows.h"
#include "content/RoomContentEditor.h"
#include "content/RoomContentPanel.h"
#include "content/UrlWidgetModel.h"

#include <QtQml/qqml.h>

namespace pallix {

// The content panel's state objects live in the view-free library; the views create them by name.
struct RoomContentPanelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomContentPanel)
    QML_NAMED_ELEMENT(RoomContentPanel)
};

struct ContentRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ContentRowsModel)
    QML_ANONYMOUS
};

struct RoomContentEditorForeign {
    Q_GADGET
    QML_FOREIGN(pallix::RoomContentEditor)
    QML_NAMED_ELEMENT(RoomContentEditor)
};

struct UrlWidgetModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::UrlWidgetModel)
    QML_NAMED_ELEMENT(UrlWidgetModel)
};

} // namespace pallix
