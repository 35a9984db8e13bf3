#pragma once

#include <QLoggingCategory>

namespace pallix {

// What accounts and the keychain write to the log, under "pallix.accounts".
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)

} // namespace pallix
