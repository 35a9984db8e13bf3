#pragma once

#include "model/ServerInfo.h"

#include <QObject>

namespace pallix {

// What the account store needs of the call controller: whether the active Space supports calls.
// The call controller derives from it; on its own it does nothing.
class CallManagerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Given the Space's whole answer; calls are off when its capabilities say nothing of them.
    virtual void updateSupportsCalls(const ServerInfo& info) { Q_UNUSED(info); }
};

} // namespace pallix
