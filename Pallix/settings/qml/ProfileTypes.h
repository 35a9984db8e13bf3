#pragma once

#include "settings/ProfileEditor.h"

#include <QtQml/qqml.h>

namespace pallix {

// The profile sheet's state lives in the view-free library; the sheet creates it by this name.
struct ProfileEditorForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ProfileEditor)
    QML_NAMED_ELEMENT(ProfileEditor)
};

} // namespace pallix
