#pragma once

#include <QString>

namespace keyring {

// Locks the default collection of the test session's keyring, so reads and writes meet a locked
// service as they would on a desktop whose keyring was never opened.
bool lockDefaultCollection(QString* error);
// Opens it again with the test session's password (no prompt: the session has no prompter).
bool unlockDefaultCollection(QString* error);

} // namespace keyring
