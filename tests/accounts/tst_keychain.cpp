// GLib names a field "signals", which Qt defines as a macro; a Qt header may come first (a
// precompiled header, a unity batch).
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "accounts/Keychain.h"

#include "AccountsTestKit.h"
#include "KeyringControl.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace pallix;

namespace {

QString freshKey(const QString& prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@space.test");
}

// How many items carry the key under our service, looked up with plain libsecret, past our code.
int itemsWithKey(const QString& key) {
    static const SecretSchema lookupSchema = {"unused",
                                              SECRET_SCHEMA_DONT_MATCH_NAME,
                                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                              0,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr};
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(&lookupSchema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                    Keychain::service, "account", key.toUtf8().constData(), nullptr);
    g_clear_error(&error);
    const int n = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return n;
}

// Opens the test keyring again at the end of the scope, also when a check fails before.
auto reopenedAtEnd() {
    return qScopeGuard([] {
        QString e;
        if (!keyring::unlockDefaultCollection(&e)) {
            qWarning("could not unlock the test keyring: %s", qPrintable(e));
        }
    });
}

Keychain::Status readStatus(const QString& key) {
    try {
        Keychain::read(key);
        return Keychain::Status::Ok;
    } catch (const Keychain::ReadError& e) {
        return e.status();
    }
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    void setReadUpdateDelete_data();
    void setReadUpdateDelete();
    void bytesThatAreNotTextReadAsNothing();
    void lockedCollectionIsUnavailable();
    void writesSentAwayKeepTheirOrder();
    void readAheadGivesEachValueOnce();
    void readAheadOfALockedKeyringLeavesReadsToTheService();
    void unreachableServiceIsUnavailable();
    void unreachableServiceChild();
};

void TestKeychain::setReadUpdateDelete_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("access token") << "access."
                                  << "a1.b2.c3"
                                  << "rotated-access";
    QTest::newRow("snapshot key") << "message-cache." << QString(44, QLatin1Char('A')) << "BBBB";
    QTest::newRow("text beyond ascii")
        << "refresh." << QString::fromUtf8("grüße ✓") << QString::fromUtf8("日本");
    QTest::newRow("empty value") << "pushbinding." << QString() << "x";
}

void TestKeychain::setReadUpdateDelete() {
    QFETCH(QString, prefix);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString key = freshKey(prefix);

    QCOMPARE(Keychain::read(key), std::nullopt);
    QVERIFY(Keychain::set(first, key));
    QCOMPARE(Keychain::read(key), std::optional<QString>(first));
    QCOMPARE(itemsWithKey(key), 1);

    // Replacing keeps one item.
    QVERIFY(Keychain::set(second, key));
    QCOMPARE(Keychain::read(key), std::optional<QString>(second));
    QCOMPARE(itemsWithKey(key), 1);

    // Another key is another item.
    const QString other = freshKey(prefix);
    QCOMPARE(Keychain::read(other), std::nullopt);

    QCOMPARE(Keychain::remove(key), Keychain::Status::Ok);
    QCOMPARE(Keychain::read(key), std::nullopt);
    QCOMPARE(itemsWithKey(key), 0);
    QCOMPARE(Keychain::remove(key), Keychain::Status::Absent);
}

void TestKeychain::bytesThatAreNotTextReadAsNothing() {
    const QString key = freshKey(QStringLiteral("pushreg."));
    QCOMPARE(Keychain::upsert(QByteArray("\xff\xfe\x00\x80", 4), key), Keychain::Status::Ok);
    QCOMPARE(Keychain::read(key), std::nullopt);
    QCOMPARE(itemsWithKey(key), 1);
    Keychain::remove(key);
}

void TestKeychain::lockedCollectionIsUnavailable() {
    const QString stored = freshKey(QStringLiteral("access."));
    const QString missing = freshKey(QStringLiteral("access."));
    const QString fresh = freshKey(QStringLiteral("pallix.device_id."));
    QVERIFY(Keychain::set(QStringLiteral("kept"), stored));

    QString error;
    QVERIFY2(keyring::lockDefaultCollection(&error), qPrintable(error));
    auto reopen = reopenedAtEnd();

    // A value that exists but is locked is not "absent": callers must not make a new one.
    QCOMPARE(readStatus(stored), Keychain::Status::Unavailable);
    // No item at all, locked or not, is a confirmed absence even while locked.
    QCOMPARE(readStatus(missing), Keychain::Status::Ok);
    QCOMPARE(Keychain::read(missing), std::nullopt);
    // Nothing is written, and no prompt stops the call.
    QVERIFY(!Keychain::set(QStringLiteral("new"), fresh));
    QVERIFY(!Keychain::set(QStringLiteral("replaced"), stored));
    QCOMPARE(Keychain::remove(stored), Keychain::Status::Unavailable);
    QCOMPARE(itemsWithKey(fresh), 0);
    QCOMPARE(itemsWithKey(stored), 1);

    reopen.dismiss();
    QVERIFY2(keyring::unlockDefaultCollection(&error), qPrintable(error));
    QCOMPARE(Keychain::read(stored), std::optional<QString>(QStringLiteral("kept")));
    Keychain::remove(stored);
}

void TestKeychain::writesSentAwayKeepTheirOrder() {
    const CredentialStore store = CredentialStore::system();
    const QString key = freshKey(QStringLiteral("access."));
    const QString removed = freshKey(QStringLiteral("refresh."));

    // Three writes of one key in a row: the last one wins, in one item (two writes of one key at
    // once would each make an item).
    QList<QFuture<bool>> sent;
    for (const char* value : {"one", "two", "three"}) {
        sent << store.writeAway(key, QString::fromLatin1(value));
    }
    sent << store.writeAway(removed, QStringLiteral("gone"));
    // A removal right behind a write is not undone by it, and a read sees the last write.
    store.remove(removed);
    QCOMPARE(store.read(key), std::optional<QString>(QStringLiteral("three")));
    for (QFuture<bool>& write : sent) {
        QVERIFY(write.isFinished());
        QVERIFY(write.result());
    }
    QCOMPARE(itemsWithKey(key), 1);
    QCOMPARE(itemsWithKey(removed), 0);
    QCOMPARE(store.read(removed), std::nullopt);

    store.remove(key);
}

void TestKeychain::readAheadGivesEachValueOnce() {
    const CredentialStore store = CredentialStore::system();
    const QString kept = freshKey(QStringLiteral("access."));
    const QString rewritten = freshKey(QStringLiteral("refresh."));
    const QString gone = freshKey(QStringLiteral("message-cache."));
    const QString missing = freshKey(QStringLiteral("access."));
    QVERIFY(Keychain::set(QStringLiteral("kept-1"), kept));
    QVERIFY(Keychain::set(QStringLiteral("old"), rewritten));
    QVERIFY(Keychain::set(QStringLiteral("x"), gone));
    Keychain::readAhead();

    // A read waits for the read ahead; no item is nothing.
    QCOMPARE(store.read(missing), std::nullopt);
    // Changed past the store: the value read ahead is given once, then the service's.
    QVERIFY(Keychain::set(QStringLiteral("kept-2"), kept));
    QCOMPARE(store.read(kept), std::optional<QString>(QStringLiteral("kept-1")));
    QCOMPARE(store.read(kept), std::optional<QString>(QStringLiteral("kept-2")));
    // Written or removed through the store: the service's value, not the one read ahead.
    QVERIFY(store.write(rewritten, QStringLiteral("new")));
    QCOMPARE(store.read(rewritten), std::optional<QString>(QStringLiteral("new")));
    store.remove(gone);
    QCOMPARE(store.read(gone), std::nullopt);

    // Once the start is over, the service answers every read.
    const QString later = freshKey(QStringLiteral("access."));
    QVERIFY(Keychain::set(QStringLiteral("before"), later));
    Keychain::readAhead();
    QCOMPARE(store.read(missing), std::nullopt);
    QVERIFY(Keychain::set(QStringLiteral("after"), later));
    Keychain::endReadAhead();
    QCOMPARE(store.read(later), std::optional<QString>(QStringLiteral("after")));

    store.remove(kept);
    store.remove(rewritten);
    store.remove(later);
}

void TestKeychain::readAheadOfALockedKeyringLeavesReadsToTheService() {
    const CredentialStore store = CredentialStore::system();
    const QString stored = freshKey(QStringLiteral("access."));
    QVERIFY(Keychain::set(QStringLiteral("kept"), stored));
    QString error;
    QVERIFY2(keyring::lockDefaultCollection(&error), qPrintable(error));
    auto reopen = reopenedAtEnd();
    Keychain::readAhead();

    // The read ahead saw a locked item: the value exists, and the read says it cannot see it.
    try {
        store.read(stored);
        QFAIL("a locked value read as there or absent");
    } catch (const Keychain::ReadError& e) {
        QCOMPARE(e.status(), Keychain::Status::Unavailable);
    }

    reopen.dismiss();
    QVERIFY2(keyring::unlockDefaultCollection(&error), qPrintable(error));
    QCOMPARE(store.read(stored), std::optional<QString>(QStringLiteral("kept")));
    store.remove(stored);
}

void TestKeychain::unreachableServiceIsUnavailable() {
    // libsecret keeps one connection per process: the check runs in a child without a session bus.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/pallix-bus"));
    env.insert(QStringLiteral("PALLIX_KEYCHAIN_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unreachableServiceChild")});
    QVERIFY(child.waitForFinished(60'000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
}

void TestKeychain::unreachableServiceChild() {
    if (qEnvironmentVariable("PALLIX_KEYCHAIN_CHILD") != QLatin1String("1")) {
        QSKIP("runs only as the child of unreachableServiceIsUnavailable");
    }
    const QString key = freshKey(QStringLiteral("access."));
    QCOMPARE(readStatus(key), Keychain::Status::Unavailable);
    QVERIFY(!Keychain::set(QStringLiteral("v"), key));
    QCOMPARE(Keychain::remove(key), Keychain::Status::Unavailable);
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
