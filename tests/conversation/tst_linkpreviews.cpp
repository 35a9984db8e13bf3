// Link previews: which previews show, where thumbnails may come from, and the polling schedule
// on a manual clock.
#include "../store/StoreFixture.h"

#include "client/ApiError.h"
#include "conversation/LinkPreviews.h"

using namespace pallix;
using namespace storetest;

namespace {

// Title and hostname are filled in so that the address is the only thing that can make a preview
// unfit to show.
MessageLinkPreview preview(const QString& url) {
    MessageLinkPreview p;
    p.url = url;
    p.title = "T " + url;
    p.hostname = "h";
    return p;
}

// The id "m1" matches the message named in the API paths of againstTheTestSpace().
Message messageWithText(const QString& text) {
    Message m;
    m.id = "m1";
    m.room_id = "r1";
    m.text = text;
    return m;
}

// A Space answering from a script; each answer is a reply or an error status.
struct ScriptedSpace {
    // Not owned. The clock must outlive the script, since each request reads its time from it.
    ManualClock* clock = nullptr;
    // An int is an HTTP status, except 0, which stands for a request that got no response at all.
    QList<std::variant<MessageLinkPreviewResponse, int>> answers;
    QList<qint64> requestTimes;
};

// The script comes in as a pointer and is used from a coroutine, so it must outlive the task.
// Nothing is awaited here: the request time is recorded and the answer settled at once. An
// exception thrown in the body is kept in the task and reaches the poller when it awaits the
// result.
QCoro::Task<MessageLinkPreviewResponse> answer(ScriptedSpace* space, CancelToken) {
    space->requestTimes.append(space->clock->monotonicMs());
    // A used-up script answers 404, which ends a poll. A poll that asks more often than expected
    // therefore stops, but leaves an extra entry in requestTimes.
    const auto next = space->answers.isEmpty() ? std::variant<MessageLinkPreviewResponse, int>(404)
                                               : space->answers.takeFirst();
    if (const int* status = std::get_if<int>(&next)) {
        if (*status == 0) {
            throw TransportError(TransportError::Kind::Network, 1, "refused");
        }
        throw PallixAPIError(*status, "error", "failed");
    }
    co_return std::get<MessageLinkPreviewResponse>(next);
}

// An empty retryAfter means the Space gave no hint, which the schedule treats differently from a
// small one.
MessageLinkPreviewResponse pending(std::optional<qint64> retryAfter,
                                   QList<MessageLinkPreview> previews = {}) {
    MessageLinkPreviewResponse r;
    r.previews = std::move(previews);
    r.pending = true;
    r.retry_after_ms = retryAfter;
    return r;
}

// Leaves pending at its default; the "done at once" row relies on that to expect a single request.
MessageLinkPreviewResponse done(QList<MessageLinkPreview> previews) {
    MessageLinkPreviewResponse r;
    r.previews = std::move(previews);
    return r;
}

using Answers = QList<std::variant<MessageLinkPreviewResponse, int>>;

} // namespace

// Lets Qt Test store the type in a table column. The macro has to stand at global scope, and the
// alias keeps the comma in the variant's template arguments from splitting the macro's argument.
Q_DECLARE_METATYPE(Answers)

class TestLinkPreviews : public QObject {
    Q_OBJECT
private slots:
    void safeAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://example.org/a" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("capital scheme") << "HTTPS://example.org" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("ftp") << "ftp://example.org" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no scheme") << "example.org/a" << false;
        // An address with a user part is refused even over https, as is one with an empty host in
        // the next row.
        QTest::newRow("user name") << "https://me@example.org" << false;
        QTest::newRow("no host") << "https:///a" << false;
    }
    void safeAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(preview(url).safeURL().has_value(), safe);
    }

    void firstThreeSafePreviews() {
        const QList<MessageLinkPreview> shown =
            visibleLinkPreviews({preview("https://1"), preview("ftp://x"), preview("https://2"),
                                 preview("https://3"), preview("https://4")});
        // The ftp entry is skipped without using up a place, so the three shown are 1, 2 and 3,
        // and 4 is cut off.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2].url, QString("https://3"));
    }

    void thumbnails_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The API prefix goes after the base address's own path, and the trailing slash of that
        // base is not doubled.
        QTest::newRow("own path")
            << "/messages/m1/link-previews/p0-9_x/image"
            << "https://space.example/base/api/client/v1/messages/m1/link-previews/p0-9_x/image";
        // The path must name the message the preview belongs to, here m1. The rows after it show
        // that the match covers the whole path and that the name segment admits neither dots nor a
        // query.
        QTest::newRow("another message") << "/messages/m2/link-previews/p/image"
                                         << "";
        QTest::newRow("further segment") << "/messages/m1/link-previews/p/image/x"
                                         << "";
        QTest::newRow("dot in name") << "/messages/m1/link-previews/p.x/image"
                                     << "";
        QTest::newRow("climbing out") << "/messages/m1/link-previews/../image"
                                      << "";
        QTest::newRow("query") << "/messages/m1/link-previews/p/image?x=1"
                               << "";
    }
    void thumbnails() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const auto url = linkPreviewThumbnailURL(QUrl("https://space.example/base/"), "m1", path);
        // A refused path yields no URL, written as an empty string in the table.
        QCOMPARE(url ? url->toString() : QString(), expected);
        QCOMPARE(linkPreviewThumbnailURL(QUrl("https://space.example"), "m1", std::nullopt), std::nullopt);
    }

    void schedule_data() {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QList<qint64>>("requestTimes");
        QTest::addColumn<int>("shownCount");
        // Without a hint the first wait is 3000 ms and each later one doubles: 3000, 6000, 12000,
        // so requests fall at 0, 3000, 9000 and 21000. The fourth is the last even though the
        // answer is still pending.
        QTest::newRow("pending without hint") << Answers{pending({}), pending({}), pending({}), pending({})}
                                              << QList<qint64>{0, 3000, 9000, 21000} << 4;
        // A hint of 200 is raised to 500 before doubling: waits of 500, 1000 and 2000 ms.
        QTest::newRow("hint below the floor")
            << Answers{pending(200), pending(200), pending(200), pending(200)}
            << QList<qint64>{0, 500, 1500, 3500} << 4;
        QTest::newRow("hint 800") << Answers{pending(800), pending(800), pending(800), pending(800)}
                                  << QList<qint64>{0, 800, 2400, 5600} << 4;
        // The hint is cut to 60000 ms, and doubling then gives 120000 for the second wait, so the
        // bound applies to the hint and not to the doubled wait. The third request, at 180000,
        // finds the script empty and gets the 404 that ends the poll after two showings.
        QTest::newRow("huge hint is bounded") << Answers{pending(qint64(1) << 60), pending(qint64(1) << 60)}
                                              << QList<qint64>{0, 60000, 180000} << 2;
        QTest::newRow("done at once") << Answers{done({preview("https://a")})} << QList<qint64>{0} << 1;
        QTest::newRow("404 ends it") << Answers{404} << QList<qint64>{0} << 0;
        // Both statuses follow the same waits as a pending answer but show nothing. The final
        // answer is passed on even though its list is empty, hence one showing.
        QTest::newRow("429 and 503 retry")
            << Answers{429, 503, done({})} << QList<qint64>{0, 3000, 9000} << 1;
        // Failures count towards the same four requests, and the task then finishes without an
        // error.
        QTest::newRow("transport failures retry")
            << Answers{0, 0, 0, 0} << QList<qint64>{0, 3000, 9000, 21000} << 0;
    }
    void schedule() {
        QFETCH(Answers, answers);
        QFETCH(QList<qint64>, requestTimes);
        QFETCH(int, shownCount);
        ManualClock clock;
        // Clock and script are declared before the task because the poll keeps using them through
        // pointers and references.
        ScriptedSpace space{&clock, answers, {}};
        int shown = 0;
        CancelSource cancel;
        auto task = pollLinkPreviews(
            messageWithText("see https://example.org"),
            [&space](CancelToken token) { return answer(&space, token); }, &clock, cancel.token(),
            [&shown](QList<MessageLinkPreview>) { ++shown; });
        // Far beyond the latest time in the table, so a request too many would show up. Timers set
        // during the advance must fire at their own due times for the recorded times to match.
        clock.advance(10'000'000);
        QVERIFY(task.isReady());
        QCOMPARE(space.requestTimes, requestTimes);
        QCOMPARE(shown, shownCount);
    }

    void noRequestWithoutAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("bare domain") << "see example.org" << false;
        QTest::newRow("capital www") << "see WWW.example.org" << false;
        QTest::newRow("deleted") << "https://example.org" << true;
    }
    void noRequestWithoutAddress() {
        QFETCH(QString, text);
        QFETCH(bool, deleted);
        ManualClock clock;
        ScriptedSpace space{&clock, {}, {}};
        Message m = messageWithText(text);
        if (deleted) {
            // Being set is what counts; the value need not be a date.
            m.deleted_at = "x";
        }
        auto task = pollLinkPreviews(
            m, [&space](CancelToken token) { return answer(&space, token); }, &clock, {},
            [](QList<MessageLinkPreview>) {});
        // Ready without the clock having moved: the poll returns before its first request or wait.
        QVERIFY(task.isReady());
        QVERIFY(space.requestTimes.isEmpty());
    }

    void cancelledPollShowsNothingMore() {
        ManualClock clock;
        ScriptedSpace space{&clock, {pending({}), done({preview("https://a")})}, {}};
        int shown = 0;
        CancelSource cancel;
        auto task = pollLinkPreviews(
            messageWithText("https://example.org"),
            [&space](CancelToken token) { return answer(&space, token); }, &clock, cancel.token(),
            [&shown](QList<MessageLinkPreview>) { ++shown; });
        // The first request is made and its pending answer shown before the clock moves, so the
        // poll is now waiting for its second request.
        QCOMPARE(shown, 1);
        cancel.cancel();
        // The cancelled wait may need the event loop to wind up, so completion is awaited, not
        // expected at once.
        QVERIFY(testkit::waitUntil([&] { return task.isReady(); }));
        // The second request would have been due at 3000 ms, so moving on to 100000 proves that it
        // was dropped and its scripted answer never used.
        clock.advance(100'000);
        QCOMPARE(space.requestTimes.size(), 1);
        QCOMPARE(shown, 1);
    }

    void againstTheTestSpace() {
        Fixture f;
        // Carries all three keys a preview needs; the malformed reply further down has only the
        // address.
        const auto item = [](const QString& url) {
            return QJsonObject{{"url", url}, {"title", "t"}, {"hostname", "h"}};
        };
        f.space.scriptApi(
            "GET", "/messages/m1/link-previews",
            testspace::Reply::json(
                QJsonObject{{"previews", QJsonArray{item("https://a"), item("javascript:x"),
                                                    item("https://b"), item("https://c"), item("https://d")}},
                            {"pending", false}}));
        QList<MessageLinkPreview> shown;
        testkit::run(pollLinkPreviews(messageWithText("https://a"),
                                      clientLinkPreviewFetch(f.client.get(), "m1"), &f.clock, {},
                                      [&shown](QList<MessageLinkPreview> p) { shown = p; }));
        // Of the five, the javascript entry is left out and d falls beyond the limit, which leaves
        // a, b and c.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[1].url, QString("https://b"));
        QCOMPARE(f.space.requestsTo("GET", "/api/client/v1/messages/m1/link-previews").size(), 1);

        // A reply missing a required key fails as a whole and is retried.
        f.space.clearRequests();
        f.space.scriptApi(
            "GET", "/messages/m1/link-previews",
            testspace::Reply::json(QJsonObject{{"previews", QJsonArray{QJsonObject{{"url", "https://a"}}}}}));
        // Answers the retry. The 404 ends the poll, so exactly two requests are expected.
        f.space.scriptApi("GET", "/messages/m1/link-previews",
                          testspace::Reply::error(404, "not_found", "gone"));
        // The poll waits on a clock of its own, so moving it never touches the client's timeouts.
        ManualClock pollClock;
        auto task =
            pollLinkPreviews(messageWithText("https://a"), clientLinkPreviewFetch(f.client.get(), "m1"),
                             &pollClock, {}, [&shown](QList<MessageLinkPreview> p) { shown = p; });
        // The request goes through the real client and takes time to fail. Moving the clock before
        // the retry timer exists would start the wait late and shift its due time away from 3000.
        QVERIFY(testkit::waitUntil([&] { return pollClock.pendingTimers() == 1; }));
        QCOMPARE(pollClock.nextDue(), qint64(3000));
        pollClock.advance(3000);
        QVERIFY(testkit::waitUntil([&] { return task.isReady(); }));
        QCOMPARE(f.space.requestsTo("GET", "/api/client/v1/messages/m1/link-previews").size(), 2);
        // Still the three previews of the first poll: neither the malformed reply nor the 404
        // called the callback, which would have overwritten the list.
        QCOMPARE(shown.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestLinkPreviews)
#include "tst_linkpreviews.moc"
