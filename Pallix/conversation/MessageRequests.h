#pragma once

#include "model/Message.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace pallix {

class PallixStore;

// Adds the signed-in user's reaction with this emoji, or removes it when the store's copy of the
// message says the user already reacted so. The Space's updated message is merged while the
// account is unchanged; a failure that is not a cancellation becomes the store's lastError.
// Never throws.
QCoro::Task<void> toggleReaction(QPointer<PallixStore> store, QString emoji, Message message);

} // namespace pallix
