/*
 * Checks, row by row, which addresses the client accepts and what exact URL, path segment or file
 * name it makes of them. The tests come in pairs: a function ending in _data fills a table, and
 * the function of the same name then runs once for each row and fetches its columns by name. The
 * rows share no state, so each can fail or be run alone. Refusals are part of the expected
 * results: a problem value, an empty string or false, depending on the table. Only the refused
 * segments are checked in a plain loop, because there the refusal is an exception.
 */
#include "client/ApiError.h"
#include "client/ApiPath.h"
#include "client/PallixClient.h"
#include "client/ServerAddress.h"

#include <QTest>

using namespace pallix;
using Problem = ServerAddress::Problem;

// Qt Test stores column values as QVariant, so the optional has to be a known metatype before it
// can serve as the type of the "problem" column and be fetched back.
Q_DECLARE_METATYPE(std::optional<ServerAddress::Problem>)

class TestAddress : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name. It pairs normalize_data with normalize and does not run
    // the _data slot as a test, so renaming one half leaves the other without its table.
    void normalize_data();
    void normalize();
    void resolve_data();
    void resolve();
    void localNetwork_data();
    void localNetwork();
    void sameOrigin_data();
    void sameOrigin();
    void transferTargets_data();
    void transferTargets();
    void pathSegments_data();
    void pathSegments();
    void refusedSegments();
    void baseUrlAndApiUrl_data();
    void baseUrlAndApiUrl();
    void downloadNames_data();
    void downloadNames();
};

void TestAddress::normalize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<Problem>>("problem");
    // Rows are type-checked against their columns, so "no problem" has to be an empty optional of
    // exactly this type; a bare std::nullopt would not match. For the same reason the problems
    // below are wrapped in std::optional.
    const std::optional<Problem> ok;
    QTest::newRow("blank") << " \n\t "
                           << "" << std::optional(Problem::Empty);
    QTest::newRow("bare host") << "  chat.example.com\n"
                               << "https://chat.example.com" << ok;
    QTest::newRow("host, port and path") << "chat.example.com:8443/team"
                                         << "https://chat.example.com:8443/team" << ok;
    QTest::newRow(":// only in the query") << "example.com/path?x=://y"
                                           << "" << std::optional(Problem::Unparseable);
    QTest::newRow("space in host") << "exa mple.com"
                                   << "" << std::optional(Problem::Unparseable);
    QTest::newRow("no host") << "https:///path"
                             << "" << std::optional(Problem::Unparseable);
    QTest::newRow("upper-case scheme") << "HTTPS://chat.example.com/x"
                                       << "https://chat.example.com/x" << ok;
    // A query or fragment is silently dropped here, whereas resolve() refuses an address that has
    // one.
    QTest::newRow("query and fragment dropped") << "https://chat.example.com/a?b=c#d"
                                                << "https://chat.example.com/a" << ok;
    QTest::newRow("user name") << "https://ada@chat.example.com"
                               << "" << std::optional(Problem::Credentials);
    // The "@" alone decides: an empty password, and in the next row a wholly empty user info,
    // still count as credentials.
    QTest::newRow("empty password") << "https://ada:@chat.example.com"
                                    << "" << std::optional(Problem::Credentials);
    QTest::newRow("empty user info") << "https://@chat.example.com"
                                     << "" << std::optional(Problem::Credentials);
    // This address breaks two rules at once, the user name and the ftp scheme. Expecting
    // Credentials fixes the order of the checks: credentials are reported before the scheme.
    QTest::newRow("credentials before scheme") << "ftp://ada@chat.example.com"
                                               << "" << std::optional(Problem::Credentials);
    QTest::newRow("http localhost") << "http://localhost:4000"
                                    << "http://localhost:4000" << ok;
    QTest::newRow("http .local") << "http://space.local"
                                 << "http://space.local" << ok;
    for (const char* host :
         {"127.0.0.1", "10.1.2.3", "192.168.0.10", "169.254.3.4", "172.16.0.1", "172.31.255.255"}) {
        // The qPrintable pointer lives only until the end of this statement, which is enough
        // because newRow copies the name.
        QTest::newRow(qPrintable(QStringLiteral("http %1").arg(host)))
            << QStringLiteral("http://%1").arg(host) << QStringLiteral("http://%1").arg(host) << ok;
    }
    // The first three lie just outside a private range: 172.32 and 172.15 on either side of 172.16
    // to 172.31, and 192.169 next to 192.168. The numeric ones after the host name are not four
    // plain decimal parts from 0 to 255: a leading zero, 256, five parts, two parts, hexadecimal.
    // Such spellings must not pass as local, even where some resolvers would read them as
    // loopback.
    for (const char* host : {"172.32.0.1", "172.15.0.1", "192.169.0.1", "chat.example.com", "010.0.0.1",
                             "1.2.3.256", "10.0.0.1.5", "127.1", "0x7f.0.0.1"}) {
        QTest::newRow(qPrintable(QStringLiteral("http %1 insecure").arg(host)))
            << QStringLiteral("http://%1").arg(host) << "" << std::optional(Problem::Insecure);
    }
    QTest::newRow("http ipv6 loopback") << "http://[::1]:4000"
                                        << "http://[::1]:4000" << ok;
    QTest::newRow("http link-local ipv6") << "http://[fe80::1]"
                                          << "http://[fe80::1]" << ok;
    QTest::newRow("http unique-local ipv6") << "http://[fd00::1]"
                                            << "http://[fd00::1]" << ok;
    QTest::newRow("http public ipv6") << "http://[2001:db8::1]"
                                      << "" << std::optional(Problem::Insecure);
    // The same address as [::1], but expected to be refused: loopback is recognised in its short
    // form, not in every spelling.
    QTest::newRow("http loopback written out") << "http://[0:0:0:0:0:0:0:1]"
                                               << "" << std::optional(Problem::Insecure);
    QTest::newRow("ftp") << "ftp://chat.example.com"
                         << "" << std::optional(Problem::UnsupportedScheme);
    QTest::newRow("wss") << "wss://chat.example.com"
                         << "" << std::optional(Problem::UnsupportedScheme);
}

void TestAddress::normalize() {
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(std::optional<Problem>, problem);
    const auto result = ServerAddress::normalize(text);
    QCOMPARE(result.problem, problem);
    // ok() must agree with the problem: true exactly when none is set.
    QCOMPARE(result.ok(), !problem.has_value());
    // A refused row normally has no URL to compare. If one came back together with a problem, it
    // would be compared with the empty string and fail.
    if (result.url) {
        QCOMPARE(result.url->toString(), url);
    }
}

// Stricter than normalize: the text must carry its own scheme, and a query or fragment is refused.
// What is allowed also depends on the Space the address came from.
void TestAddress::resolve_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("space");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("same host, other port and path") << " https://chat.example.com:8443/v2 "
                                                    << "https://chat.example.com"
                                                    << "https://chat.example.com:8443/v2";
    QTest::newRow("other host from a public Space") << "https://cdn.example.net"
                                                    << "https://chat.example.com"
                                                    << "";
    QTest::newRow("other host from a local Space") << "https://chat.example.com"
                                                   << "http://192.168.1.5:4000"
                                                   << "https://chat.example.com";
    // The host is the same and is loopback, yet the step down from https to http is refused.
    QTest::newRow("http from an https Space") << "http://127.0.0.1"
                                              << "https://127.0.0.1"
                                              << "";
    // Both ends are local and the Space itself uses http, so http is allowed. The scheme comes
    // back in lower case.
    QTest::newRow("http from a local http Space") << "HTTP://127.0.0.1:4001/x"
                                                  << "http://127.0.0.1:4000"
                                                  << "http://127.0.0.1:4001/x";
    QTest::newRow("http to a public host") << "http://chat.example.com"
                                           << "http://192.168.1.5"
                                           << "";
    QTest::newRow("query") << "https://chat.example.com/?a=b"
                           << "https://chat.example.com"
                           << "";
    QTest::newRow("fragment") << "https://chat.example.com/#x"
                              << "https://chat.example.com"
                              << "";
    QTest::newRow("credentials") << "https://u:p@chat.example.com"
                                 << "https://chat.example.com"
                                 << "";
    QTest::newRow("no scheme") << "chat.example.com"
                               << "https://chat.example.com"
                               << "";
    QTest::newRow("other scheme") << "ftp://chat.example.com"
                                  << "https://chat.example.com"
                                  << "";
    QTest::newRow("blank") << "  "
                           << "https://chat.example.com"
                           << "";
}

void TestAddress::resolve() {
    QFETCH(QString, text);
    QFETCH(QString, space);
    QFETCH(QString, expected);
    const auto result = ServerAddress::resolve(text, QUrl(space));
    // Whether there is a result is settled first; a mismatch ends the row here, so the text is
    // compared only for addresses that were expected to be accepted.
    QCOMPARE(result.has_value(), !expected.isEmpty());
    if (result) {
        QCOMPARE(result->toString(), expected);
    }
}

void TestAddress::localNetwork_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << "LOCALHOST" << true;
    QTest::newRow("sub.localhost") << "a.localhost" << true;
    QTest::newRow(".local") << "printer.local" << true;
    // Names count as local by their ending, not by their beginning: a.localhost is local,
    // localhost.com is not.
    QTest::newRow("localhost.com") << "localhost.com" << false;
    QTest::newRow("bracketed ::1") << "[::1]" << true;
    QTest::newRow("fe80") << "FE80::1" << true;
    QTest::newRow("fc") << "fc00::1" << true;
    QTest::newRow("2001") << "2001:db8::1" << false;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("127.255.255.255") << "127.255.255.255" << true;
    // This row and the next two keep the parsing strict: each part must be plain digits, with no
    // leading zero, no sign and no gap. A lenient number conversion would take "01" as 1 and "+10"
    // as 10.
    QTest::newRow("leading zero") << "127.0.0.01" << false;
    QTest::newRow("sign") << "+10.0.0.1" << false;
    QTest::newRow("empty part") << "10.0..1" << false;
    QTest::newRow("169.254") << "169.254.0.1" << true;
    QTest::newRow("169.253") << "169.253.0.1" << false;
}

void TestAddress::localNetwork() {
    QFETCH(QString, host);
    QFETCH(bool, local);
    QCOMPARE(ServerAddress::isLocalNetwork(host), local);
}

void TestAddress::sameOrigin_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("path and query ignored") << "https://Chat.example.com/a?x"
                                            << "HTTPS://chat.example.com/b" << true;
    // Ports are compared as written. An explicit 443 differs from an absent port, even though both
    // lead to the same place for https.
    QTest::newRow("explicit 443") << "https://chat.example.com:443/a"
                                  << "https://chat.example.com/a" << false;
    QTest::newRow("other port") << "http://127.0.0.1:1/"
                                << "http://127.0.0.1:2/" << false;
    QTest::newRow("other scheme") << "http://chat.example.com"
                                  << "https://chat.example.com" << false;
    QTest::newRow("user ignored") << "https://u@chat.example.com"
                                  << "https://chat.example.com" << true;
}

void TestAddress::sameOrigin() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(isSameOrigin(QUrl(a), QUrl(b)), same);
}

// Looser than resolve for https, which may go to any host even from a public Space. Plain http
// needs a local target and a local http Space, and other schemes are refused even when the host is
// local.
void TestAddress::transferTargets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("space");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https anywhere") << "https://cdn.example.net/x"
                                    << "https://chat.example.com" << true;
    QTest::newRow("http from an https Space") << "http://cdn.example.net/x"
                                              << "https://chat.example.com" << false;
    QTest::newRow("local http from a local http Space") << "http://127.0.0.1:9/x"
                                                        << "http://127.0.0.1:8" << true;
    QTest::newRow("public http from a local http Space") << "http://cdn.example.net/x"
                                                         << "http://127.0.0.1:8" << false;
    QTest::newRow("file") << "file:///etc/passwd"
                          << "http://127.0.0.1:8" << false;
    QTest::newRow("data") << "data:text/plain,hi"
                          << "http://127.0.0.1:8" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x"
                         << "http://127.0.0.1:8" << false;
}

void TestAddress::transferTargets() {
    QFETCH(QString, target);
    QFETCH(QString, space);
    QFETCH(bool, allowed);
    QCOMPARE(ServerAddress::isAllowedTransferTarget(QUrl(target), QUrl(space)), allowed);
}

void TestAddress::pathSegments_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("segment");
    QTest::newRow("plain") << "room-7_a.b~"
                           << "room-7_a.b~";
    QTest::newRow("slash, query, fragment, percent") << "a/b?c#d%e"
                                                     << "a%2Fb%3Fc%23d%25e";
    // The dots stay and only the slash is escaped, which is enough: "..%2Fx" is one segment and no
    // longer a step up.
    QTest::newRow("dot dot inside") << "../x"
                                    << "..%2Fx";
    // Characters outside ASCII are escaped as their UTF-8 bytes, four of them here.
    QTest::newRow("emoji") << "👍"
                           << "%F0%9F%91%8D";
    QTest::newRow("space and plus") << "a b+c"
                                    << "a%20b%2Bc";
}

void TestAddress::pathSegments() {
    QFETCH(QString, value);
    QFETCH(QString, segment);
    QCOMPARE(pathSegment(value), segment);
    // The escapes survive into the request URL, so the value stays one segment on the wire.
    PallixClient client(QUrl("https://chat.example.com"));
    // The raw value goes in, so this also catches escaping twice: "a/b" must arrive as a%2Fb, not
    // a%252Fb.
    const QUrl url = client.url(apiPath({QStringLiteral("rooms"), value, QStringLiteral("members")}));
    // FullyEncoded matters, since path() decodes by default and would show %2F as an ordinary
    // slash.
    QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/api/client/v1/rooms/") + segment + "/members");
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
}

void TestAddress::refusedSegments() {
    // Escaping cannot help these: dots are not escaped, so "." and ".." would be taken as path
    // steps, and a blank value would leave no usable segment.
    for (const QString& value :
         {QString(), QStringLiteral("  "), QStringLiteral("."), QStringLiteral("..")}) {
        try {
            pathSegment(value);
            QFAIL(qPrintable("accepted: " + value));
        } catch (const PallixAPIError& error) {
            // Status 0 is no HTTP status; the refusal comes from building the path, before there
            // is any reply.
            QCOMPARE(error.status, 0);
            QCOMPARE(error.code, QStringLiteral("invalid_request"));
        }
    }
}

void TestAddress::baseUrlAndApiUrl_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("single slash dropped") << "https://chat.example.com/"
                                          << "https://chat.example.com"
                                          << "/rooms"
                                          << "https://chat.example.com/api/client/v1/rooms";
    QTest::newRow("team path") << "https://chat.example.com/team/"
                               << "https://chat.example.com/team"
                               << "rooms/7/members"
                               << "https://chat.example.com/team/api/client/v1/rooms/7/members";
    // Only one trailing slash is removed, so the base still ends in one. Joining it with the API
    // path must nevertheless not produce "team//api".
    QTest::newRow("two slashes keep one") << "https://chat.example.com/team//"
                                          << "https://chat.example.com/team/"
                                          << "/x"
                                          << "https://chat.example.com/team/api/client/v1/x";
    QTest::newRow("other scheme stays") << "http://127.0.0.1:4000"
                                        << "http://127.0.0.1:4000"
                                        << "/x"
                                        << "http://127.0.0.1:4000/api/client/v1/x";
    QTest::newRow("no scheme gets https") << "//chat.example.com"
                                          << "https://chat.example.com"
                                          << "/x"
                                          << "https://chat.example.com/api/client/v1/x";
    // The path argument is taken as path only: "?" becomes %3F and "#" becomes %23, while "=" may
    // stay. Callers cannot pass a query this way.
    QTest::newRow("query in the path stays in it")
        << "https://chat.example.com"
        << "https://chat.example.com"
        << "/search?q=1#top"
        << "https://chat.example.com/api/client/v1/search%3Fq=1%23top";
}

void TestAddress::baseUrlAndApiUrl() {
    QFETCH(QString, base);
    QFETCH(QString, normalized);
    QFETCH(QString, path);
    QFETCH(QString, url);
    QCOMPARE(PallixClient::normalizedBaseURL(QUrl(base)).toString(), normalized);
    // The braces are needed: with parentheses, this line would declare a function taking a QUrl
    // named base. The client gets the raw base, so the next check shows that its constructor
    // normalizes it too.
    PallixClient client{QUrl(base)};
    QCOMPARE(client.baseURL().toString(), normalized);
    QCOMPARE(client.url(path).toString(QUrl::FullyEncoded), url);
}

// The name is the last non-empty part of the path. If that is "." or "..", or there is none, the
// fixed name "Download" is used; "x/.." therefore does not fall back to "x".
void TestAddress::downloadNames_data() {
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("folders dropped") << "../../etc/passwd"
                                     << "passwd";
    QTest::newRow("trailing slash") << "a/b/"
                                    << "b";
    QTest::newRow("empty") << ""
                           << "Download";
    QTest::newRow("dot") << "."
                         << "Download";
    QTest::newRow("dot dot") << "x/.."
                             << "Download";
    QTest::newRow("only slashes") << "///"
                                  << "Download";
}

void TestAddress::downloadNames() {
    QFETCH(QString, filename);
    QFETCH(QString, name);
    QCOMPARE(PallixClient::downloadFileName(filename), name);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAddress)
#include "tst_address.moc"
