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

// Moves a view model to another source object (a store, the account store), dropping every
// connection the old one had to it. False when it already follows `next`; after true the caller
// connects to the new source, if there is one.
template <class Owner, class Source>
bool switchSource(Owner* owner, QPointer<Source>& current, Source* next) {
    if (current == next) {
        return false;
    }
    if (current) {
        QObject::disconnect(current, nullptr, owner, nullptr);
    }
    current = next;
    return true;
}

// Moves a view model to another account store, calling `onAccountChange` whenever that store's
// signed-in account changes. False when it already follows that store.
template <class Owner>
bool followAccountStore(Owner* owner, QPointer<AccountStore>& current, AccountStore* next,
                        void (Owner::*onAccountChange)()) {
    if (!switchSource(owner, current, next)) {
        return false;
    }
    if (current) {
        QObject::connect(current, &AccountStore::accountChanged, owner, onAccountChange);
    }
    return true;
}

} // namespace pallix
