#pragma once

#include "accounts/Keychain.h"

#include <QTest>

namespace pallix {
// Lets QCOMPARE print keychain statuses.
inline char* toString(Keychain::Status status) {
    return qstrdup(qPrintable(statusName(status)));
}
} // namespace pallix
