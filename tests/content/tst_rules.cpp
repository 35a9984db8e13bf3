// The pure rules of channel content: which addresses open, how the editor reads numbers, freshness,
// the web widget's size, loading key and page.

#include "content/ContentRules.h"

#include <QTest>

using namespace pallix;

namespace {

// The tests call the free functions of the content rules with plain values and compare the
// results, mostly from tables. This helper gives the widget they start from: revision 1, stale
// after 60 s, updated at noon UTC, and its optional members unset, so a test sets only what it is
// about. The current time and the available width are passed in as arguments, and requestGuard
// brings its own resolver, so those results do not hang on the machine's clock, window or name
// lookup.
RoomWidget widget() {
    RoomWidget w;
    w.id = QStringLiteral("w1");
    w.revision = 1;
    w.stale_after_seconds = 60;
    w.updated_at = QStringLiteral("2026-01-01T12:00:00Z");
    return w;
}

// The same instant as updated_at in widget(). The two must be changed together, since the
// freshness checks count from here.
const QDateTime kUpdated(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

} // namespace

// Goes from addresses and numbers through freshness, texts and frame sizes to what a web widget
// may load, open and request.
class RulesTest : public QObject {
    Q_OBJECT
private slots:
    // The second column is the host of the accepted address; an empty host stands for a refusal.
    void openableAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::newRow("https") << "https://example.com/a?b#c"
                               << "example.com";
        // Schemes are compared without regard to case, as QUrl turns them into lower case.
        QTest::newRow("capital scheme") << "HTTPS://example.com/path"
                                        << "example.com";
        QTest::newRow("http with port") << "http://example.com:8080/"
                                        << "example.com";
        QTest::newRow("ftp") << "ftp://example.com/file"
                             << "";
        QTest::newRow("no scheme") << "example.com/path"
                                   << "";
        // The scheme is right, but with a single slash the rest is only a path, so there is no
        // host to open.
        QTest::newRow("no host") << "https:/path/only"
                                 << "";
        QTest::newRow("empty host") << "https://"
                                    << "";
        QTest::newRow("user name") << "https://user@example.com/"
                                   << "";
        // The user name is empty here and only a password is given, so a check of the user name
        // alone would let this one through.
        QTest::newRow("password only") << "https://:secret@example.com/"
                                       << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("mail") << "mailto:someone@example.com"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
        // The text is not trimmed first; a leading space is enough to refuse it.
        QTest::newRow("leading space") << " https://example.com"
                                       << "";
    }
    void openableAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        const std::optional<QUrl> url = openableURL(text);
        QCOMPARE(url ? url->host() : QString(), host);
    }

    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        // The rows spell out qint64 because Qt Test wants the type of the column exactly and does
        // not convert a plain int.
        QTest::addColumn<qint64>("value"); // -999 for "not a number"
        QTest::newRow("plain") << "300" << qint64(300);
        QTest::newRow("plus") << "+300" << qint64(300);
        QTest::newRow("minus") << "-5" << qint64(-5);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("empty") << "" << qint64(-999);
        // Spaces are not trimmed on either side, and the whole text has to be a number: 12px is
        // not read as 12.
        QTest::newRow("leading space") << " 300" << qint64(-999);
        QTest::newRow("trailing space") << "300 " << qint64(-999);
        QTest::newRow("letters after") << "12px" << qint64(-999);
        QTest::newRow("decimal") << "1.5" << qint64(-999);
        QTest::newRow("exponent") << "1e3" << qint64(-999);
        QTest::newRow("sign only") << "+" << qint64(-999);
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
        // One above the largest 64-bit value gives no number; it neither wraps around nor stops at
        // the limit.
        QTest::newRow("beyond") << "9223372036854775808" << qint64(-999);
        // These two characters are digits in Unicode, for three and zero, but only ASCII digits
        // are read.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0663\u0660") << qint64(-999);
    }
    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(wholeNumber(text).value_or(-999), value);
    }

    void freshness() {
        RoomWidget w = widget();
        // The limit itself still counts as current: at exactly 60 s the widget is fresh, and one
        // millisecond later it is overdue.
        QCOMPARE(freshnessOf(w, kUpdated.addSecs(60)), Freshness::current);
        QCOMPARE(freshnessOf(w, kUpdated.addMSecs(60'001)), Freshness::overdue);
        QCOMPARE(freshnessOf(w, kUpdated.addSecs(-3600)), Freshness::current); // from the future
        // Revision 0 means that no data has come yet, and this is decided before the age: neither
        // one second nor five years makes the widget overdue.
        w.revision = 0;
        QCOMPARE(freshnessOf(w, kUpdated.addSecs(1)), Freshness::waiting);
        QCOMPARE(freshnessOf(w, kUpdated.addYears(5)), Freshness::waiting);
        w.revision = 2;
        w.stale_after_seconds = 0;
        QCOMPARE(freshnessOf(w, kUpdated.addSecs(1)), Freshness::overdue);
        // A limit of about 31 years rules out age as the cause, so overdue in the next check can
        // only come from the time that does not read.
        w.stale_after_seconds = 1'000'000'000;
        w.updated_at = QStringLiteral("2026-01-01T12:00:00"); // no zone: does not read
        QCOMPARE(freshnessOf(w, kUpdated), Freshness::overdue);
        // With its offset this is a quarter of a second after 11:00 UTC, a little under an hour
        // before kUpdated, so both the fraction and the offset are understood.
        w.updated_at = QStringLiteral("2026-01-01T12:00:00.250+01:00");
        QCOMPARE(freshnessOf(w, kUpdated), Freshness::current);
        QCOMPARE(freshnessText(Freshness::waiting), QStringLiteral("Waiting for data"));
        QCOMPARE(freshnessText(Freshness::current), QStringLiteral("Up to date"));
        QCOMPARE(freshnessText(Freshness::overdue), QStringLiteral("Update overdue"));
    }

    void integrationTexts() {
        // The parts are joined just as they come: the trailing slash of the base gives a double
        // slash, and the space and the slash in the ids are not escaped.
        QCOMPARE(integrationAddress(QStringLiteral("https://space.example/"), QStringLiteral("r 1"),
                                    QStringLiteral("w/1")),
                 QStringLiteral("https://space.example//api/integrations/v1/rooms/r 1/widgets/w/1"));
        QCOMPARE(integrationAddress({}, QStringLiteral("r"), QStringLiteral("w")),
                 QStringLiteral("/api/integrations/v1/rooms/r/widgets/w"));
        // The revision is written without group separators, so 1234567 stays in one piece.
        QCOMPARE(apiDetailsText(1234567),
                 QStringLiteral("Use a channel API key and PUT a higher revision with each update. Current "
                                "revision: 1234567."));
    }

    void chartValuesFollowTheLocale() {
        // The locale is passed by name, so the result does not follow the machine's own. Only the
        // digits that are needed are shown: 3 gets no decimals, and -0.125 keeps all three.
        QCOMPARE(formatChartValue(1234.5, QStringLiteral("en_US")), QStringLiteral("1,234.5"));
        QCOMPARE(formatChartValue(1234.5, QStringLiteral("de_DE")), QStringLiteral("1.234,5"));
        QCOMPARE(formatChartValue(3, QStringLiteral("en_US")), QStringLiteral("3"));
        QCOMPARE(formatChartValue(-0.125, QStringLiteral("de_DE")), QStringLiteral("-0,125"));
    }

    void frameSizes_data() {
        QTest::addColumn<QString>("ratio"); // "-" for none
        QTest::addColumn<qint64>("height"); // -1 for none
        QTest::addColumn<qint64>("maxHeight");
        QTest::addColumn<qint64>("maxWidth");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("expected");
        // The height follows from the width and the ratio: 640 * 9 / 16 = 360, and in the next row
        // 600 * 3 / 4 = 450.
        QTest::newRow("16:9 at 640") << "16:9" << qint64(-1) << qint64(-1) << qint64(-1) << 640.0 << 640.0
                                     << 360.0;
        QTest::newRow("4:3 at 600") << "4:3" << qint64(-1) << qint64(-1) << qint64(-1) << 600.0 << 600.0
                                    << 450.0;
        QTest::newRow("16::9") << "16::9" << qint64(-1) << qint64(-1) << qint64(-1) << 640.0 << 640.0
                               << 360.0;
        // Three numbers are not a ratio, so the widget's own height of 200 is used. The slash form
        // two rows down falls back to its height of 500 in the same way.
        QTest::newRow("three numbers")
            << "16:9:2" << qint64(200) << qint64(-1) << qint64(-1) << 640.0 << 640.0 << 200.0;
        // A ratio with a zero in it cannot be used, and no height is set, so the result is the
        // same 360 as with nothing set.
        QTest::newRow("zero") << "0:9" << qint64(-1) << qint64(-1) << qint64(-1) << 640.0 << 640.0 << 360.0;
        QTest::newRow("slash") << "16/9" << qint64(500) << qint64(-1) << qint64(-1) << 640.0 << 640.0
                               << 500.0;
        QTest::newRow("nothing set") << "-" << qint64(-1) << qint64(-1) << qint64(-1) << 640.0 << 640.0
                                     << 360.0;
        // The cap of 400 applies to the width first, and the height comes from the capped width:
        // 400 * 9 / 16 = 225. Taken from the available 700 it would be 393.75.
        QTest::newRow("capped width")
            << "16:9" << qint64(-1) << qint64(-1) << qint64(400) << 700.0 << 400.0 << 225.0;
        // Without a cap this would be 360, so max_height brings it down to 200.
        QTest::newRow("capped height")
            << "-" << qint64(-1) << qint64(200) << qint64(-1) << 640.0 << 640.0 << 200.0;
        // max_width is only an upper limit: 900 does not stretch the frame beyond the 640
        // available.
        QTest::newRow("wide limit") << "-" << qint64(300) << qint64(-1) << qint64(900) << 640.0 << 640.0
                                    << 300.0;
    }
    void frameSizes() {
        QFETCH(QString, ratio);
        QFETCH(qint64, height);
        QFETCH(qint64, maxHeight);
        QFETCH(qint64, maxWidth);
        QFETCH(double, available);
        QFETCH(double, width);
        QFETCH(double, expected);
        RoomWidget w = widget();
        // The markers leave the optional members unset, which is not the same as setting an empty
        // ratio or a height of -1.
        if (ratio != QLatin1String("-")) {
            w.aspect_ratio = ratio;
        }
        if (height >= 0) {
            w.height = height;
        }
        if (maxHeight >= 0) {
            w.max_height = maxHeight;
        }
        if (maxWidth >= 0) {
            w.max_width = maxWidth;
        }
        // The width is settled first and then handed to the height, so the second check works with
        // the capped width and not the available one.
        QCOMPARE(widgetFrameWidth(w, available), width);
        QCOMPARE(widgetFrameHeight(w, width), expected);
    }

    void loadingRules() {
        RoomWidget w = widget();
        QVERIFY(!widgetShouldLoad(w, true, false)); // absent lazy_load counts as lazy
        QVERIFY(widgetShouldLoad(w, true, true));
        // A false second argument stops the load even when the third would allow it.
        QVERIFY(!widgetShouldLoad(w, false, true));
        // With lazy_load switched off the third argument no longer matters; the second is still
        // true here.
        w.lazy_load = false;
        QVERIFY(widgetShouldLoad(w, true, false));
        // A disabled widget does not load, whatever the other two arguments say. The checks above
        // left enabled unset, and an unset value does not hold a load back.
        w.enabled = false;
        QVERIFY(!widgetShouldLoad(w, true, true));
        w.enabled.reset();
        // The key joins the account, widget id, revision, flag and counter, so a change in any of
        // them gives a different key. An empty account leaves just the leading colon.
        QCOMPARE(widgetTaskKey(QStringLiteral("acct"), w, true, 2), QStringLiteral("acct:w1:1:true:2"));
        QCOMPARE(widgetTaskKey({}, w, false, 0), QStringLiteral(":w1:1:false:0"));

        QCOMPARE(widgetRefreshMs(w), qint64(0));
        // Positive times below 30 s are raised to that floor, so 10 and 1 both give 30 000 ms,
        // while 120 is only converted. Zero and negative values give 0 and are not lifted to the
        // floor; an unset value gives 0 as well.
        for (const auto& [seconds, ms] :
             {std::pair<qint64, qint64>{10, 30'000}, {120, 120'000}, {0, 0}, {-5, 0}, {1, 30'000}}) {
            w.cache_seconds = seconds;
            QCOMPARE(widgetRefreshMs(w), ms);
        }
    }

    void widgetPageHoldsTheHtmlInItsFrame() {
        const QString page = widgetPage(QStringLiteral("<a title=\"x &amp; y\">'</a>"));
        // The 8 is the length of srcdoc=", so the prefix ends just after the opening quote and the
        // widget's HTML begins right there.
        const QString prefix = page.left(page.indexOf(QStringLiteral("srcdoc=\"")) + 8);
        // The wrapper in front of the HTML has a fixed length. A change to its text moves this
        // number and the offset used below, and both must be adjusted.
        QCOMPARE(prefix.size(), 236);
        // The closing quote directly after allow-scripts matters: scripts are the only permission
        // granted. Without allow-same-origin the browser gives the frame an origin of its own, cut
        // off from the surrounding page.
        QVERIFY(prefix.contains(
            QStringLiteral("<iframe sandbox=\"allow-scripts\" referrerpolicy=\"no-referrer\"")));
        // The browser undoes one level of escaping when it reads the attribute, so an existing
        // &amp; has to become &amp;amp; to come out unchanged. The apostrophe can stay, because
        // the attribute is in double quotes.
        QCOMPARE(page.mid(236),
                 QStringLiteral("&lt;a title=&quot;x &amp;amp; y&quot;&gt;'&lt;/a&gt;\"></iframe>"));
        // The ampersand has to be replaced first, or the & of a new &lt; would be escaped a second
        // time.
        QCOMPARE(escapeAttribute(QStringLiteral("&<>\"")), QStringLiteral("&amp;&lt;&gt;&quot;"));
    }

    void navigationPolicy() {
        const QString own = QStringLiteral("data:text/html;charset=UTF-8,abc");
        QVERIFY(widgetNavigationAllowed(QStringLiteral("about:blank"), own));
        QVERIFY(widgetNavigationAllowed(QStringLiteral("about:srcdoc"), own));
        // The widget's own page is recognised by its full text, so another data address is
        // refused, and so is about:srcdoc with a fragment added.
        QVERIFY(widgetNavigationAllowed(own, own));
        QVERIFY(!widgetNavigationAllowed(QStringLiteral("data:text/html,other"), own));
        QVERIFY(!widgetNavigationAllowed(QStringLiteral("http://127.0.0.1:9/"), own));
        QVERIFY(!widgetNavigationAllowed(QStringLiteral("about:srcdoc#x"), own));
        // An empty address is refused even though it equals the empty own page; equality alone is
        // not enough.
        QVERIFY(!widgetNavigationAllowed(QString(), QString()));
    }

    void requestGuard_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // The rows mix names, which requestGuard resolves, with literal addresses. Loopback is
        // also spelled in short, octal, hex and single-number forms: 0177 and 0x7f are both 127.
        // IPv6 forms that carry an IPv4 address are judged by the address inside, so 5db8:d822 is
        // allowed as the hex form of the public address given for example.com, while a00:1 is
        // private and refused. In the 172 block a second byte of 31 is still private and 32 is
        // not. Schemes such as file, ftp and ws are refused whatever the host.
        const std::pair<const char*, bool> cases[] = {
            {"https://example.com/chart.png", true},
            {"https://intranet.example/", false},
            {"https://v6.example/", true},
            {"https://home.example/", false},
            {"https://split.example/", false},
            {"https://unknown.example/", false},
            {"http://127.1/", false},
            {"http://0x7f.0.0.1/", false},
            {"http://0177.0.0.1/", false},
            {"http://2130706433/", false},
            {"http://0x7f000001/", false},
            {"http://0/", false},
            {"http://[::127.0.0.1]/", false},
            {"http://[0:0:0:0:0:ffff:7f00:1]/", false},
            {"http://[64:ff9b::a00:1]/", false},
            {"http://[2002:c0a8:101::1]/", false},
            {"http://[2001:0:4136:e378:8000:63bf:80ff:fffe]/", false},
            {"http://[fec0::1]/", false},
            {"http://[64:ff9b::5db8:d822]/", true},
            {"http://93.184.216.34:8080/x", true},
            {"https://[2606:4700::6810:85e5]/", true},
            {"data:text/html;charset=UTF-8,abc", true},
            {"about:srcdoc", true},
            {"blob:https://example.com/1b2c", true},
            {"http://127.0.0.1:8080/", false},
            {"http://127.8.9.10/", false},
            {"http://localhost/", false},
            {"http://LOCALHOST./", false},
            {"http://printer.localhost/", false},
            {"http://[::1]/", false},
            {"http://[::ffff:127.0.0.1]/", false},
            {"http://[::ffff:10.1.2.3]/", false},
            {"http://0.0.0.0/", false},
            {"http://10.0.0.8/", false},
            {"http://172.16.1.1/", false},
            {"http://172.31.255.255/", false},
            {"http://172.32.0.1/", true},
            {"http://192.168.1.1/", false},
            {"http://169.254.169.254/latest/meta-data/", false},
            {"http://100.64.0.1/", false},
            {"http://[fe80::1]/", false},
            {"http://[fd00::1]/", false},
            {"http://224.0.0.1/", false},
            {"file:///etc/hostname", false},
            {"ftp://example.com/", false},
            {"ws://example.com/", false},
            {"chrome://gpu", false},
            {"http:///nohost", false},
        };
        for (const auto& [url, allowed] : cases) {
            // The address serves as the row's name too, so a failure shows directly which one it
            // was.
            QTest::newRow(url) << QString::fromUtf8(url) << allowed;
        }
    }

    void requestGuard() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // Names resolve as a stand-in resolver says; a name it does not know does not resolve.
        const QHash<QString, QStringList> names{
            {"example.com", {"93.184.216.34"}},
            {"intranet.example", {"10.20.30.40"}},
            {"v6.example", {"2606:4700::6810:85e5"}},
            {"home.example", {"::1"}},
            {"split.example", {"93.184.216.34", "192.168.0.7"}},
        };
        // A name that is not in the table gives an empty list, and a name without addresses must
        // be refused. split.example has one public and one private address and is refused as well,
        // so one good address does not make up for a bad one.
        const auto resolve = [&names](const QString& host) {
            QList<QHostAddress> addresses;
            for (const QString& text : names.value(host)) {
                addresses << QHostAddress(text);
            }
            return addresses;
        };
        // The list of excepted origins is empty, so each verdict comes from the address rules
        // alone.
        QCOMPARE(widgetRequestAllowed(QUrl(url), {}, resolve), allowed);
    }

    void requestGuardExceptionIsOneOrigin() {
        // The exception opens a loopback address that is otherwise refused. Scheme, host and port
        // must all match, so port 4101 and https on port 4100 stay closed, while path and query
        // are free.
        const QList<QUrl> own{QUrl(QStringLiteral("http://127.0.0.1:4100"))};
        QVERIFY(widgetRequestAllowed(QUrl(QStringLiteral("http://127.0.0.1:4100/sentinel?x=1")), own));
        QVERIFY(!widgetRequestAllowed(QUrl(QStringLiteral("http://127.0.0.1:4101/")), own));
        QVERIFY(!widgetRequestAllowed(QUrl(QStringLiteral("https://127.0.0.1:4100/")), own));
        // 443 is the default port of https, so the address without a port and the one that names
        // it are the same origin.
        QVERIFY(widgetRequestAllowed(QUrl(QStringLiteral("https://example.org")),
                                     {QUrl(QStringLiteral("https://example.org:443/"))}));
    }
};

// QUrl and QHostAddress work without a GUI, so the guiless main function is enough.
QTEST_GUILESS_MAIN(RulesTest)
#include "tst_rules.moc"
