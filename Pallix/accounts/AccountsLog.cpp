/*
 * Holds the one definition behind the logging category that its header declares.
 */
#include "accounts/AccountsLog.h"

namespace pallix {

Q_LOGGING_CATEGORY(lcAccounts, "pallix.accounts")

} // namespace pallix
