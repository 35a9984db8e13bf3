#pragma once

#include "accounts/Keychain.h"

#include <QMap>
#include <QString>

namespace testkit {

// The secrets of a test in memory, readable and changeable as a map; store() gives the account
// store and the message store their keychain closures over it.
struct MemoryKeychain : QMap<QString, QString> {
    pallix::CredentialStore store();
};

} // namespace testkit
