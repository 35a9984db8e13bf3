/*
 * Tests the people picker that starts a direct conversation, from the typed text through the
 * search to the opened room. The search text rule and the candidate filter are checked on their
 * own; the other tests drive NewDirectConversation against the test Space, which answers and
 * records the requests. A test hands over the store and the accounts, activates the model, and
 * moves the fixture's clock on by 200 ms, without which no search leaves. Replies that are held
 * back keep a search or an opening in flight while the test acts. The last test runs the same
 * model inside its QML sheet.
 */
#include "SpacesFixture.h"

#include "rooms/NewDirectConversation.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace pallix;
using namespace roomstest;
using testspace::Reply;

namespace {

// The username is the id without its first two characters, so ids here need a prefix such as "u-":
// "u-bea" gives "bea". The sheet's rows are found by that shorter name.
QJsonObject person(const QString& id, const QString& name, const QString& status = QStringLiteral("active"),
                   bool bot = false) {
    QJsonObject user = testspace::makeUser(id, name);
    user.insert("username", id.mid(2));
    user.insert("status", status);
    user.insert("is_bot", bot);
    return user;
}

User user(const QJsonObject& object) {
    return record<User>(object);
}

QStringList sentQueries(const Fixture& f) {
    QStringList out;
    for (const testspace::Request& request : f.api("GET", "/users")) {
        out << (request.query.hasQueryItem("q") ? request.query.queryItemValue("q", QUrl::FullyDecoded)
                                                : QStringLiteral("<none>"));
    }
    return out;
}

QStringList listed(const NewDirectConversation& people) {
    QStringList out;
    for (const User& u : people.users()) {
        out << u.id;
    }
    return out;
}

} // namespace

class TestNewDirect : public QObject {
    Q_OBJECT
private slots:
    void searchTextNormalisation_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("q");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces, @, ann") << "   @ann  "
                                        << "ann";
        // One leading @ is dropped and no more, so the second one stays part of the search.
        QTest::newRow("two @") << "@@ann"
                               << "@ann";
        QTest::newRow("only @") << "@"
                                << "";
        // The outer spaces go first, then the @, and the result is not trimmed again: " @ ann"
        // becomes "@ ann" and then " ann".
        QTest::newRow("@ then space kept") << " @ ann"
                                           << " ann";
        QTest::newRow("inner text unchanged") << "Ann Lee"
                                              << "Ann Lee";
    }
    void searchTextNormalisation() {
        QFETCH(QString, query);
        QFETCH(QString, q);
        QCOMPARE(peopleSearchText(query), q);
    }

    void candidatesLeaveOutDisabledBotsAndSelf() {
        const QList<User> users{user(person("u-ada", "Ada")),
                                user(person("u-bob", "Bob")),
                                user(person("u-off", "Off", "disabled")),
                                user(person("u-case", "Case", "Disabled")),
                                user(person("u-bot", "Bot", "active", true)),
                                user(person("u-cy", "Cy"))};
        auto ids = [](const QList<User>& list) {
            QStringList out;
            for (const User& u : list) {
                out << u.id;
            }
            return out;
        };
        // Ada is left out as the user herself, u-off as disabled and u-bot as a bot. "Disabled"
        // with a capital does not match the status, so u-case stays in.
        QCOMPARE(ids(directCandidates(users, user(person("u-ada", "Ada")))),
                 (QStringList{"u-bob", "u-case", "u-cy"}));
        // With no known account nobody can be excluded as oneself, so Ada is listed too.
        QCOMPARE(ids(directCandidates(users, std::nullopt)),
                 (QStringList{"u-ada", "u-bob", "u-case", "u-cy"}));
    }

    void searchWaitsAndSendsOneRequestForQuickTyping() {
        Fixture f;
        f.space.state().insert("users",
                               QJsonArray{person("u-ada", "Ada"), person("u-ann", "Ann Lee"),
                                          person("u-bob", "Bob"), person("u-off", "Ann Off", "disabled"),
                                          person("u-bot", "Annbot", "active", true)});
        NewDirectConversation people;
        QAbstractItemModelTester tester(&people);
        people.setStore(f.store.get());
        people.setAccounts(f.accounts.get());
        // Loading holds even before activation, so the picker does not pass for one that found
        // nobody.
        QVERIFY(people.loading());
        people.setActive(true);
        QCOMPARE(people.searchKey(), f.ada.id + "::0");

        // Nothing at once: the first search waits 200 ms on the clock, then asks with an empty "q".
        testkit::settle(30);
        QCOMPARE(sentQueries(f), QStringList{});
        // Settling lets real time and events pass but does not move the fixture's clock. At 199 ms
        // nothing may be sent, and the one further millisecond completes the 200.
        f.clock.advance(199);
        testkit::settle(30);
        QCOMPARE(sentQueries(f), QStringList{});
        f.clock.advance(1);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        QCOMPARE(sentQueries(f), QStringList{""});
        // Five users are stored and two remain: Ada is the account itself, u-off is disabled and
        // u-bot is a bot.
        QCOMPARE(listed(people), (QStringList{"u-ann", "u-bob"}));

        // Five keystrokes 100 ms apart: each one restarts the wait, and only the last text is asked for.
        f.space.clearRequests();
        const QStringList typed{" ", " @", " @a", " @an", " @ann"};
        for (const QString& text : typed) {
            people.setQuery(text);
            // Each keystroke empties the list and shows loading at once, so no results of an older
            // text stand under the new one. This holds even for " " and " @", which leave the
            // search text empty.
            QVERIFY(people.loading());
            QCOMPARE(people.rowCount(), 0);
            f.clock.advance(100);
            testkit::settle(10);
        }
        // The last key came at 400 ms and the loop ended at 500, so these 100 ms complete its wait
        // of 200. No earlier key got further than 100 ms before the next one.
        f.clock.advance(100);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        // Allows time for a surplus request to show up before the requests are counted.
        testkit::settle(50);
        QCOMPARE(sentQueries(f), QStringList{"ann"});
        QCOMPARE(listed(people), QStringList{"u-ann"});

        // Emptying the field asks for everyone again.
        f.space.clearRequests();
        people.setQuery("");
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        QCOMPARE(sentQueries(f), QStringList{""});
    }

    void queryTextTravelsIntact() {
        Fixture f;
        NewDirectConversation people;
        people.setStore(f.store.get());
        people.setAccounts(f.accounts.get());
        // The text holds characters with a meaning of their own in a URL, such as + & = and #,
        // besides a space and a non-ASCII letter. Unescaped, they would cut or change the "q" the
        // Space receives.
        people.setQuery("a+b&c=d#e é");
        people.setActive(true);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        QCOMPARE(sentQueries(f), QStringList{"a+b&c=d#e é"});
        // Nothing matched: the empty state, not an error.
        QCOMPARE(people.rowCount(), 0);
        QCOMPARE(people.error(), std::nullopt);
    }

    void failuresShowTheNoticeAndRetrySearchesAgain() {
        Fixture f;
        NewDirectConversation people;
        people.setStore(f.store.get());
        people.setAccounts(f.accounts.get());
        people.setQuery("bea");
        f.space.scriptApi("GET", "/users", Reply::error(503, "unavailable", "The directory is resting."));
        people.setActive(true);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        QCOMPARE(people.error(), QString("The directory is resting."));
        QCOMPARE(people.rowCount(), 0);

        // A retry clears the notice at once and goes through the same 200 ms wait, so the clock
        // has to advance again. The query is kept, which is why "bea" is sent twice.
        people.retry();
        QCOMPARE(people.error(), std::nullopt);
        QVERIFY(people.loading());
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return !people.loading(); }));
        QCOMPARE(sentQueries(f), (QStringList{"bea", "bea"}));
        QCOMPARE(listed(people), QStringList{"u-bea"});
    }

    void aReplyForAnotherAccountIsDropped() {
        Fixture f;
        NewDirectConversation people;
        people.setStore(f.store.get());
        people.setAccounts(f.accounts.get());
        // The reply is held back for 200 ms, which leaves time to change the account between
        // request and reply.
        f.space.scriptApi("GET", "/users",
                          Reply::json(QJsonObject{{"users", QJsonArray{person("u-bea", "Bea")}}}).after(200));
        people.setActive(true);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return f.api("GET", "/users").size() == 1; }));
        // The account changes while the reply is on its way: a new search starts, the old reply is dropped.
        f.accounts->setAccount(f.bea);
        // Waits well past the reply's delay without moving the clock. The old reply has arrived by
        // then and must not fill the list, while the new search is still in its 200 ms wait, so
        // loading stays on.
        testkit::settle(400);
        QVERIFY(people.loading());
        QCOMPARE(people.rowCount(), 0);
        QCOMPARE(people.searchKey(), f.bea.id + "::0");
    }

    void openingSendsTheExactBodyAndCloses() {
        Fixture f;
        QJsonObject remote = person("u-zed", "Zed");
        remote.insert("is_local", false);
        remote.insert("qualified_id", "zed@elsewhere");
        f.space.state().insert("users", QJsonArray{person("u-bea", "Bea"), remote});
        NewDirectConversation people;
        people.setStore(f.store.get());
        people.setAccounts(f.accounts.get());
        QSignalSpy dismissed(&people, &NewDirectConversation::dismissRequested);
        people.setActive(true);
        f.clock.advance(200);
        QVERIFY(testkit::waitUntil([&] { return people.rowCount() == 2; }));

        // The delay keeps the first opening under way while the second one is tried. That second
        // call is ignored, as the single POST below shows.
        f.space.scriptApi("POST", "/rooms",
                          Reply::json(testspace::makeRoom("dm-1", "direct"), 201).after(150));
        people.open("u-bea");
        QCOMPARE(people.openingID(), QString("u-bea"));
        // One opening at a time.
        people.open("u-zed");
        QVERIFY(testkit::waitUntil([&] { return !people.opening(); }));
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(f.store->selectedRoomID(), QString("dm-1"));
        auto sent = f.api("POST", "/rooms");
        QCOMPARE(sent.size(), 1);
        // Parsing and writing the body again removes differences in spacing, so the comparison is
        // about the content alone.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"kind":"direct","member_ids":["u-bea"]})"));

        // Someone of another server goes by their qualified id; a refusal shows on the notice and
        // the list stays.
        f.space.scriptApi("POST", "/rooms", Reply::error(403, "forbidden", "Zed does not take messages."));
        people.open("u-zed");
        QVERIFY(testkit::waitUntil([&] { return !people.opening(); }));
        sent = f.api("POST", "/rooms");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(sent.last().body).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"kind":"direct","qualified_ids":["zed@elsewhere"]})"));
        QCOMPARE(people.error(), QString("Zed does not take messages."));
        QCOMPARE(people.rowCount(), 2);
        // The refused opening must not close the sheet, so the count stays at the one dismissal
        // from before.
        QCOMPARE(dismissed.size(), 1);
    }

    // The sheet itself: identifiers, the waiting line, and the controls that go off while opening.
    void sheetView() {
        Fixture f;
        f.space.state().insert(
            "users", QJsonArray{person("u-bea", "Bea"), person("u-cy", "Cy"), person("u-di", "Di")});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Pallix\nNewDirectConversationView {}", QUrl());
        // The store and the accounts are given as initial properties, so they are set before the
        // sheet's creation completes. The pointer owns the item throughout, since setParentItem()
        // below sets a visual parent and not an owner.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"store", QVariant::fromValue(f.store.get())},
                                                   {"accounts", QVariant::fromValue(f.accounts.get())}})));
        QVERIFY2(item, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(520, 620);
        item->setSize({520, 620});
        item->setParentItem(window.contentItem());
        window.show();
        auto* search = findAnyItem(item.get(), "directs.people-search");
        QVERIFY(search);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* loadingRow = nullptr;
        QVERIFY(testkit::waitUntil([&] {
            // The pointer is kept beyond the wait, because the same row is checked again after the
            // results have come.
            loadingRow = findAnyItem(item.get(), "directs.loading");
            return loadingRow && loadingRow->isVisible();
        }));
        f.clock.advance(200);
        auto* people = item->property("people").value<NewDirectConversation*>();
        QVERIFY(testkit::waitUntil([&] { return people->rowCount() == 3; }));
        // Rows in the model do not mean that their items exist yet, so the last person's item is
        // waited for separately.
        QVERIFY(testkit::waitUntil([&] { return findAnyItem(item.get(), "directs.person.di") != nullptr; }));
        QVERIFY(!loadingRow->isVisible());
        auto* bea = findAnyItem(item.get(), "directs.person.bea");
        QVERIFY(bea);

        // The held reply keeps the opening in flight, so the checks for disabled controls run
        // before the sheet is dismissed.
        f.space.scriptApi("POST", "/rooms",
                          Reply::json(testspace::makeRoom("dm-9", "direct"), 201).after(200));
        // The signal is declared in QML and has no C++ member to point to, so the spy takes it by
        // its text signature.
        QSignalSpy dismissed(item.get(), SIGNAL(dismiss()));
        QMetaObject::invokeMethod(bea, "clicked");
        QVERIFY(!search->isEnabled());
        QVERIFY(!bea->isEnabled());
        QVERIFY(!findAnyItem(item.get(), "directs.cancel")->isEnabled());
        QVERIFY(testkit::waitUntil([&] { return dismissed.size() == 1; }));
        QCOMPARE(f.store->selectedRoomID(), QString("dm-9"));
    }
};

// Supplies main() with a GUI application object, which the window in the sheet test needs.
QTEST_MAIN(TestNewDirect)
#include "tst_newdirect.moc"
