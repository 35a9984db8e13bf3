// The Space answering badly to each kind of request: a server error, an HTML page, JSON cut short,
// 30 MB of something that is not JSON, or headers and then nothing. The caller gets the sentence
// for that failure, a stalled answer ends in a timeout on the client's clock, and the store keeps
// what it held.

#include "StoreFixture.h"

#include "support/Async.h"

#include <QtTest>

using namespace pallix;
using namespace storetest;

namespace {

const QString apiPrefix = QString::fromLatin1(testspace::TestSpace::apiPrefix);

// What the store holds that a failed request must leave alone.
struct Held {
    QStringList rooms;
    QStringList messages;
    qint64 cursor = 0;
    bool operator==(const Held&) const = default;
};

Held held(const PallixStore& store) {
    Held h;
    for (const Room& room : store.rooms()) {
        h.rooms << room.id;
    }
    h.messages = messageIDs(store, "r1");
    h.cursor = store.cursor();
    return h;
}

bool isTimeout(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return e.isTimeout();
    } catch (...) {
    }
    return false;
}

} // namespace

class SpaceFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void badAnswers_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence"); // what the caller is told; empty: not an error of the Space
        const QString returned500 = QStringLiteral("The Space returned 500.");
        const QString bodyFaults[] = {"html", "truncated", "huge", "stall"};
        struct Kind {
            const char* request;
            QString onServerError;
            QString onBadBody; // for answers that are not the expected JSON
        };
        const Kind kinds[] = {
            {"sign-in", returned500, QString()},
            {"room list", returned500, PallixStore::syncFailedText},
            {"sync", returned500, PallixStore::syncFailedText},
            {"message page", returned500, PallixStore::historyFailedText},
            {"send", returned500, QString()},
            {"upload start", returned500, QString()},
            {"download link", returned500, QString()},
        };
        for (const Kind& kind : kinds) {
            QTest::addRow("%s/500", kind.request) << kind.request << "500" << kind.onServerError;
            for (const QString& fault : bodyFaults) {
                QString told = kind.onBadBody;
                // The Space answered, with something that is not its answer: the sync says so, and
                // blames the connection only when nothing came.
                if (told == PallixStore::syncFailedText && fault != QLatin1String("stall")) {
                    told = QStringLiteral("The Space returned 200.");
                }
                // Well-formed JSON without a session is a sign-in answer of its own kind.
                if (fault == QLatin1String("huge") &&
                    QLatin1String(kind.request) == QLatin1String("sign-in")) {
                    told = QStringLiteral("The Space did not return a session.");
                }
                QTest::addRow("%s/%s", kind.request, qPrintable(fault)) << kind.request << fault << told;
            }
        }
        // The transfer itself goes to the address the Space handed out: its body is not read.
        QTest::addRow("upload transfer/500") << "upload transfer"
                                             << "500"
                                             << "The file could not be uploaded.";
        QTest::addRow("upload transfer/stall") << "upload transfer"
                                               << "stall" << QString();
        // So is a downloaded file's: any bytes are a file.
        QTest::addRow("download/500") << "download"
                                      << "500"
                                      << "The file could not be downloaded.";
        QTest::addRow("download/stall") << "download"
                                        << "stall" << QString();
    }

    void badAnswers() {
        QFETCH(QString, request);
        QFETCH(QString, fault);
        QFETCH(QString, sentence);

        Fixture f;
        const Room room = f.seedRoom("r1");
        testspace::addMessage(f.space, testspace::makeMessage("m1", "r1", 1, "Hello", "u-bob"));
        f.sync();
        testkit::run(f.store->loadHistory("r1"));
        QCOMPARE(messageIDs(*f.store, "r1"), QStringList{"m1"});
        const Held before = held(*f.store);
        f.space.state().insert("attachments", QJsonObject{{"a1", QJsonObject{{"path", "/files/a1"}}}});

        struct Target {
            QByteArray method;
            QString pattern;
        };
        const QHash<QString, Target> targets{
            {"sign-in", {"POST", apiPrefix + "/auth/login"}},
            {"room list", {"GET", apiPrefix + "/rooms"}},
            {"sync", {"GET", apiPrefix + "/sync"}},
            {"message page", {"GET", apiPrefix + "/rooms/*/messages"}},
            {"send", {"POST", apiPrefix + "/rooms/*/messages"}},
            {"upload start", {"POST", apiPrefix + "/rooms/*/uploads"}},
            {"upload transfer", {"PUT", "/upload-sink/*"}},
            {"download link", {"GET", apiPrefix + "/attachments/*/download"}},
            {"download", {"GET", "/files/**"}},
        };
        const Target target = targets.value(request);
        QVERIFY(!target.method.isEmpty());
        f.space.script(target.method, target.pattern, *testspace::Reply::fault(fault), -1);
        const int requestsBefore = int(f.space.requestsTo(target.method, target.pattern).size());

        auto operation = [](Fixture* f, QString request, Room room) -> QCoro::Task<void> {
            if (request == QLatin1String("sign-in")) {
                co_await f->client->login(QStringLiteral("u-ada"), QStringLiteral("secret-password"));
            } else if (request == QLatin1String("room list") || request == QLatin1String("sync")) {
                co_await f->store->syncNow();
            } else if (request == QLatin1String("message page")) {
                co_await f->store->loadHistory(QStringLiteral("r1"));
            } else if (request == QLatin1String("send")) {
                co_await f->store->sendMessage(QStringLiteral("Still there?"), room, std::nullopt, {},
                                               QStringLiteral("c-1"));
            } else if (request.startsWith(QLatin1String("upload"))) {
                co_await f->store->uploadPhoto(QByteArray("abc"), QStringLiteral("p.png"),
                                               QStringLiteral("image/png"), room);
            } else if (request == QLatin1String("download")) {
                co_await f->client->downloadFile(QStringLiteral("a1"), QStringLiteral("report.pdf"));
            } else {
                co_await f->client->downloadLink(QStringLiteral("a1"), false);
            }
        };
        std::exception_ptr failure;
        bool done = false;
        auto runner = [](QCoro::Task<void> task, std::exception_ptr* failure,
                         bool* done) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        };
        detach(runner(operation(&f, request, room), &failure, &done));
        QVERIFY(testkit::waitUntil([&] {
            return done || f.space.requestsTo(target.method, target.pattern).size() > requestsBefore;
        }));
        if (fault == QLatin1String("stall")) {
            // Nothing more arrives: only the client's own limit ends the wait.
            QVERIFY(!done);
            f.clock.advance(PallixClient::defaultTimeoutMs + 1);
        }
        QVERIFY(testkit::waitUntil([&] { return done; }));

        // The sentence the user sees for this request.
        QString told;
        if (request == QLatin1String("room list") || request == QLatin1String("sync")) {
            QVERIFY(!failure);
            told = f.store->syncErrorText();
        } else if (request == QLatin1String("message page")) {
            QVERIFY(!failure);
            told = f.store->historyErrors().value("r1");
        } else {
            QVERIFY(failure);
            told = apiMessage(failure);
            if (fault == QLatin1String("stall")) {
                QVERIFY(isTimeout(failure));
            }
        }
        QCOMPARE(told, sentence);
        QCOMPARE(held(*f.store), before);

        // Once the Space answers properly again, the same request goes through.
        f.space.clearScripts();
        if (request == QLatin1String("sync") || request == QLatin1String("room list")) {
            f.sync();
            QVERIFY(!f.store->syncError());
        } else if (request == QLatin1String("message page")) {
            testkit::run(f.store->loadHistory("r1"));
            QVERIFY(!f.store->historyErrors().contains("r1"));
        }
        QCOMPARE(held(*f.store), before);
    }
};

QTEST_GUILESS_MAIN(SpaceFaultsTest)
#include "tst_spacefaults.moc"
