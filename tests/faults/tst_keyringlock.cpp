// The keyring locked in the middle of a session, against the session's real Secret Service: the
// next secret read reports it as unavailable, no secret lands in a file, and once the keyring is
// open again the session and the next start go on.

#include "KeyringControl.h"
#include "TestKit.h"

#include "StoreRoutes.h"
#include "TestSpace.h"
#include "accounts/AccountStore.h"
#include "accounts/Keychain.h"
#include "accounts/LocalMessageCache.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

using namespace pallix;

namespace {

// Distinct values, so a hit in a file can only be a leak.
const QString annPassword = QStringLiteral("pw-ann-4c1d9e7a0b");
const QString boPassword = QStringLiteral("pw-bo-93e1f0aa57");
const QString tokenPrefix = QStringLiteral("tok-7e4a19c2d5-");

QJsonObject login(const QString& name, const QString& userID, const QString& password) {
    return QJsonObject{{"login", name}, {"password", password}, {"user", testspace::makeUser(userID, name)}};
}

// The tokens the Space has handed out so far.
QStringList issuedTokens(testspace::TestSpace& space) {
    QStringList tokens;
    const qint64 issued = space.state().value("token_serial").toInteger();
    for (qint64 serial = 1; serial <= issued; ++serial) {
        tokens << tokenPrefix + QStringLiteral("access-%1").arg(serial)
               << tokenPrefix + QStringLiteral("refresh-%1").arg(serial);
    }
    return tokens;
}

// Every regular file under the folder that holds one of the values, with the value.
QStringList filesHolding(const QString& folder, const QStringList& values) {
    QStringList hits;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!it.fileInfo().isFile() || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        for (const QString& value : values) {
            if (bytes.contains(value.toUtf8())) {
                hits << path + QStringLiteral(": ") + value;
            }
        }
    }
    return hits;
}

void forget(const QStringList& accountIDs) {
    for (const QString& id : accountIDs) {
        Keychain::remove(Keychain::accessKey(id));
        Keychain::remove(Keychain::refreshKey(id));
        Keychain::remove(Keychain::messageCacheKey(id));
    }
}

} // namespace

class KeyringLockTest : public QObject {
    Q_OBJECT

private slots:
    void lockedInTheMiddleOfASession() {
        if (qgetenv("PALLIX_IN_TEST_SESSION") != "1") {
            QSKIP("needs the private desktop session (scripts/with-test-session)");
        }
        testspace::TestSpace space;
        QVERIFY(space.listen() != 0);
        space.loadSeed(QJsonObject{
            {"server", QJsonObject{{"server_id", "testspace"}, {"display_name", "Test Space"}}},
            {"accounts", QJsonArray{login("ann", "u1", annPassword), login("bo", "u2", boPassword)}},
            {"token_prefix", tokenPrefix}});
        const QString server = space.baseUrl().toString();
        const QString ann = QStringLiteral("u1@testspace");
        const QString bo = QStringLiteral("u2@testspace");
        forget({ann, bo});
        auto cleanup = qScopeGuard([&] {
            QString error;
            keyring::unlockDefaultCollection(&error);
            forget({ann, bo});
        });

        // The program's files live under the session's home, which is scanned at the end.
        QTemporaryDir data(QDir::homePath() + QStringLiteral("/pallix-data-XXXXXX"));
        QVERIFY(data.isValid());
        QSettings settings(data.filePath("settings.ini"), QSettings::IniFormat);
        LocalMessageCache cache(data.filePath("PallixConversations"));
        auto session = std::make_unique<AccountStore>(&settings, CredentialStore::system(), &cache);
        testkit::run(session->signIn(server, "ann", annPassword));
        QVERIFY(!session->lastError());
        // Read through the program's keychain: it waits for the writes still on their way.
        QCOMPARE(CredentialStore::system().read(Keychain::accessKey(ann)),
                 std::optional<QString>(tokenPrefix + "access-1"));

        QString error;
        QVERIFY2(keyring::lockDefaultCollection(&error), qPrintable(error));

        // A read of a stored secret: unavailable, never "absent".
        try {
            Keychain::read(Keychain::accessKey(ann));
            QFAIL("a locked keyring was read");
        } catch (const Keychain::ReadError& e) {
            QCOMPARE(e.status(), Keychain::Status::Unavailable);
        }
        // A second account signs in meanwhile: its tokens stay in memory for the run.
        testkit::run(session->signIn(server, "bo", boPassword));
        QVERIFY(!session->lastError());
        QCOMPARE(session->account()->id, bo);
        // Going back to the first account needs its tokens from the keyring.
        QVERIFY(!testkit::run(session->switchAccount(ann)));
        QCOMPARE(session->lastError(), std::optional<QString>(Keychain::ReadError::description()));
        // No snapshot key can be made while it is locked, so no snapshot is written.
        QCOMPARE(LocalMessageCache::cacheKey(bo, true), std::nullopt);

        // The program saves its settings now, as it would when it quits.
        settings.sync();
        const QStringList secrets = QStringList{annPassword, boPassword} + issuedTokens(space);
        QCOMPARE(secrets.size(), 6);
        QCOMPARE(filesHolding(QDir::homePath(), secrets), QStringList());
        {
            // The scan does see a value written in the clear.
            QFile planted(data.filePath("planted.txt"));
            QVERIFY(planted.open(QIODevice::WriteOnly));
            planted.write("x=" + annPassword.toUtf8() + "\n");
        }
        QCOMPARE(filesHolding(QDir::homePath(), secrets).size(), 1);
        QVERIFY(QFile::remove(data.filePath("planted.txt")));

        // Open again: the session goes on, and so does the next start.
        QVERIFY2(keyring::unlockDefaultCollection(&error), qPrintable(error));
        session->setLastError(std::nullopt);
        QVERIFY(testkit::run(session->switchAccount(ann)));
        QVERIFY(!session->lastError());
        QCOMPARE(session->account()->id, ann);
        session.reset();
        settings.sync();

        AccountStore nextStart(&settings, CredentialStore::system(), &cache);
        testkit::run(nextStart.ensureRestored());
        QVERIFY(!nextStart.lastError());
        QCOMPARE(nextStart.account()->id, ann);
        QVERIFY(nextStart.user());
        QCOMPARE(nextStart.user()->id, QStringLiteral("u1"));
        QCOMPARE(filesHolding(QDir::homePath(), secrets), QStringList());
    }
};

QTEST_GUILESS_MAIN(KeyringLockTest)
#include "tst_keyringlock.moc"
