#pragma once

#include "accounts/AccountStore.h"

#include <QObject>
#include <QPointer>

#include <utility>

namespace pallix {

// Sets one input of a view model or item; true when the value changed, so the caller can announce
// it and start its work again.
template <class T, class V> bool assignInput(T& member, V&& value) {
    if (member == value) {
        return false;
    }
    member = std::forward<V>(value);
    return true;
}

// Moves a view model to another account store, calling `onAccountChange` whenever that store's
// signed-in account changes. False when it already follows that store.
template <class Owner>
bool followAccountStore(Owner* owner, QPointer<AccountStore>& current, AccountStore* next,
                        void (Owner::*onAccountChange)()) {
    if (current == next) {
        return false;
    }
    if (current) {
        QObject::disconnect(current, nullptr, owner, nullptr);
    }
    current = next;
    if (current) {
        QObject::connect(current, &AccountStore::accountChanged, owner, onAccountChange);
    }
    return true;
}

} // namespace pallix
