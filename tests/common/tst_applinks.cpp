/*
 * Checks how link text is read, written and compared, mostly through tables of input and expected
 * outcome. QtTest pairs each slot ending in _data with the slot of the same name and runs that
 * slot once per row, so a new case is a new row. The rows for parse cover both pallix links and
 * plain web addresses, while two smaller tables cover which server addresses are acceptable and
 * which count as equal. The last slot closes the loop by feeding the output of make back into
 * parse.
 */
#include "common/AppLink.h"

#include <QtTest>

using namespace pallix;

class AppLinksTest : public QObject {
    Q_OBJECT

private slots:
    // Rejected rows still need a value in each column, but their server, room and message are
    // fillers: parse() returns once it has compared the accepted flag.
    void parse_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QVariant>("message"); // invalid: no message

        // An invalid QVariant stands for an absent message and QVariant("") for one that is
        // present but empty. The two must stay apart, because messageID is an optional and the
        // rows below expect different results for them.
        const QVariant none;
        QTest::newRow("room only") << "pallix://open?room=R1" << true << ""
                                   << "R1" << none;
        // Scheme and host match in any case, unlike the query item names in the next row.
        QTest::newRow("scheme and host case") << "PALLIX://OPEN?room=R1" << true << ""
                                              << "R1" << none;
        QTest::newRow("item names are case-sensitive") << "pallix://open?ROOM=R1" << false << ""
                                                       << "" << none;
        QTest::newRow("empty room") << "pallix://open?room=" << false << ""
                                    << "" << none;
        // A room with no equals sign is refused just like an empty one, since a link has to name a
        // room.
        QTest::newRow("room without value") << "pallix://open?room" << false << ""
                                            << "" << none;
        QTest::newRow("no room") << "pallix://open?message=M1" << false << ""
                                 << "" << none;
        QTest::newRow("no query") << "pallix://open" << false << ""
                                  << "" << none;
        QTest::newRow("other host") << "pallix://channel/general" << false << ""
                                    << "" << none;
        // Without the two slashes "open" is the path of the URL and the host is empty, so the host
        // check fails.
        QTest::newRow("missing host") << "pallix:open?room=R1" << false << ""
                                      << "" << none;
        QTest::newRow("path and fragment ignored") << "pallix://open/some/path?room=R1#x" << true << ""
                                                   << "R1" << none;
        QTest::newRow("first item wins")
            << "pallix://open?room=R1&room=R2&message=M1&message=M2" << true << ""
            << "R1" << QVariant("M1");
        QTest::newRow("empty message stays empty") << "pallix://open?room=R1&message=" << true << ""
                                                   << "R1" << QVariant("");
        // Here the missing equals sign makes the message absent, while the row above keeps an
        // empty one. The link is accepted either way, because the message is optional.
        QTest::newRow("message without value is absent") << "pallix://open?room=R1&message" << true << ""
                                                         << "R1" << none;
        QTest::newRow("server") << "pallix://open?server=https://h.example/team&room=R1&message=M1" << true
                                << "https://h.example/team"
                                << "R1" << QVariant("M1");
        // Percent escapes are decoded once the query has been split: %3A%2F%2F becomes :// and
        // R%2F1 becomes R/1, so a room ID may contain a slash.
        QTest::newRow("encoded server is decoded")
            << "pallix://open?server=https%3A%2F%2Fh.example%3A8443&room=R%2F1" << true
            << "https://h.example:8443"
            << "R/1" << none;
        // A server item that is present but unusable rejects the whole link; it is not treated
        // like a missing server, which would leave serverURL unset.
        QTest::newRow("server without value") << "pallix://open?server&room=R1" << false << ""
                                              << "" << none;
        QTest::newRow("ftp server") << "pallix://open?server=ftp://h&room=R1" << false << ""
                                    << "" << none;
        QTest::newRow("server with user") << "pallix://open?server=https%3A%2F%2Fu%40h&room=R1" << false << ""
                                          << "" << none;
        QTest::newRow("server with empty password")
            << "pallix://open?server=https%3A%2F%2Fu%3A%40h&room=R1" << false << ""
            << "" << none;
        // The # has to be written as %23. A bare one would end the link's own query, and the room
        // item after it would be lost.
        QTest::newRow("server with fragment")
            << "pallix://open?server=https%3A%2F%2Fh%23f&room=R1" << false << ""
            << "" << none;
        // In a web address the part before /rooms/ becomes the server, the component after it the
        // room, and the query can still carry the message.
        QTest::newRow("web address") << "https://h.example/team/rooms/R1?message=M7" << true
                                     << "https://h.example/team"
                                     << "R1" << QVariant("M7");
        QTest::newRow("web address at the root")
            << "https://h.example:8443/rooms/R1" << true << "https://h.example:8443"
            << "R1" << none;
        QTest::newRow("rooms alone") << "https://h/rooms" << false << ""
                                     << "" << none;
        // The word rooms needs a component after it; without one there is no room ID to take.
        QTest::newRow("rooms at the end") << "https://h/a/rooms" << false << ""
                                          << "" << none;
        QTest::newRow("last rooms wins") << "https://h/a/rooms/b/rooms/C" << true << "https://h/a/rooms/b"
                                         << "C" << none;
        QTest::newRow("later components ignored") << "http://h/rooms/R1/extra/parts" << true << "http://h"
                                                  << "R1" << none;
        // A fragment is fatal in a web address, although the pallix form above ignores one.
        QTest::newRow("web address with fragment") << "https://h/rooms/R1#x" << false << ""
                                                   << "" << none;
        QTest::newRow("web address with user") << "https://u@h/rooms/R1" << false << ""
                                               << "" << none;
        QTest::newRow("other scheme") << "ftp://h/rooms/R1" << false << ""
                                      << "" << none;
        QTest::newRow("no scheme") << "/rooms/R1" << false << ""
                                   << "" << none;
    }

    void parse() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QFETCH(QString, server);
        QFETCH(QString, room);
        QFETCH(QVariant, message);

        const auto link = PallixAppLink::parse(url);
        QCOMPARE(link.has_value(), accepted);
        if (!link) {
            return;
        }
        QCOMPARE(link->roomID, room);
        // An empty server column means that serverURL must be unset, not that it holds an empty
        // URL.
        QCOMPARE(link->serverURL.has_value(), !server.isEmpty());
        if (link->serverURL) {
            QCOMPARE(link->serverURL->toString(), server);
        }
        QCOMPARE(link->messageID.has_value(), message.isValid());
        if (link->messageID) {
            QCOMPARE(*link->messageID, message.toString());
        }
    }

    void acceptableSpaceURL_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("port, path and query") << "http://h:8080/x?y=1" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://h" << true;
        QTest::newRow("empty host") << "https:///path" << false;
        QTest::newRow("no scheme") << "h.example" << false;
        QTest::newRow("other scheme") << "ws://h" << false;
        QTest::newRow("user") << "https://u@h" << false;
        // The @ alone is enough for refusal even though the user name before it is empty; the bare
        // # in the last row works the same way.
        QTest::newRow("empty user") << "https://@h" << false;
        QTest::newRow("fragment") << "https://h#" << false;
    }

    void acceptableSpaceURL() {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(isAcceptableSpaceURL(url), acceptable);
    }

    void sameSpaceURL_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // A missing port counts as the default of the scheme, 443 here, and an empty path equals a
        // single slash.
        QTest::newRow("case and default port") << "https://H"
                                               << "HTTPS://h:443/" << true;
        QTest::newRow("http default port") << "http://h"
                                           << "http://h:80" << true;
        QTest::newRow("trailing slash") << "https://h/team/"
                                        << "https://h/team" << true;
        QTest::newRow("path case") << "https://h/Team"
                                   << "https://h/team" << false;
        // The effective port is 443 on both sides, but the schemes differ, so the addresses do not
        // match.
        QTest::newRow("port 443 on http") << "https://h"
                                          << "http://h:443" << false;
        QTest::newRow("other port") << "https://h:8443"
                                    << "https://h" << false;
        QTest::newRow("query and user ignored") << "https://u@h/x?q=1"
                                                << "https://h/x" << true;
        // %C3%A9 is é as one code point and %CC%81 is a combining accent after a plain e. The
        // bytes differ, yet Unicode treats both spellings as the same text.
        QTest::newRow("canonically equivalent path")
            << QString::fromUtf8("https://h/caf%C3%A9") << QString::fromUtf8("https://h/cafe%CC%81") << true;
    }

    void sameSpaceURL() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(isSameSpaceURL(a, b), same);
        // Swapping the arguments checks that the comparison is symmetric, so the rows need not be
        // listed twice.
        QCOMPARE(isSameSpaceURL(b, a), same);
    }

    // The IDs contain a slash and an ampersand on purpose. An unescaped & in m&1 would cut the
    // message to "m" and start another query item, so the final comparison would fail.
    void writtenLinksReadBack() {
        const QUrl server(QStringLiteral("https://h.example/team"));
        const QString text = PallixAppLink::make(server, QStringLiteral("room/1"), QStringLiteral("m&1"));
        QVERIFY(text.startsWith(QLatin1String("pallix://open?server=")));
        QVERIFY(text.indexOf(QLatin1String("server=")) < text.indexOf(QLatin1String("room=")));
        QVERIFY(text.indexOf(QLatin1String("room=")) < text.indexOf(QLatin1String("message=")));
        const auto link = PallixAppLink::parse(text);
        QVERIFY(link);
        QCOMPARE(*link, (PallixAppLink{server, QStringLiteral("room/1"), QStringLiteral("m&1")}));

        // make returns an empty string when it has no room or when the server carries a user, so
        // it does not write links that parse would refuse.
        QVERIFY(PallixAppLink::make(server, QString()).isEmpty());
        QVERIFY(PallixAppLink::make(QUrl(QStringLiteral("https://u@h")), QStringLiteral("R")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(AppLinksTest)
#include "tst_applinks.moc"
