#pragma once

#include "accounts/CachedConversationState.h"
#include "accounts/Keychain.h"

#include <QList>
#include <QMap>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace fixture {

// A realistic snapshot: a user, two rooms, messages with a sender, an attachment and reactions,
// members, per-room flags. bulk adds that many extra messages to the first room.
pallix::CachedConversationState conversation(const QString& accountID, int bulk = 0);
pallix::User user(const QString& id);

// An in-memory keychain whose reads can be made to fail and whose writes can be refused.
struct MemoryKeychain {
    QMap<QString, QString> items;
    bool readFails = false;
    QSet<QString> failingKeys; // reads of these keys fail
    bool writeFails = false;
    int writes = 0;
    QStringList readKeys;    // in the order read, failed reads too
    QStringList writtenKeys; // in the order written
    // What a read right after a write gives, to play another writer; empty: the stored value.
    std::optional<QString> readBackOverride;
    // Set: store() also sends writes away. They are held until releaseWrites(), which lands them
    // in the order sent (or refuses them, with writeFails); the first `count` of them, or all.
    bool sendsAway = false;
    struct HeldWrite {
        QString key;
        QString value;
        std::shared_ptr<QPromise<bool>> done;
    };
    QList<HeldWrite> heldWrites;
    void releaseWrites(qsizetype count = -1);
    // The keys of the writes held, in the order sent.
    QStringList heldKeys() const;

    pallix::CredentialStore store();
};

} // namespace fixture
