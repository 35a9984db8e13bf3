/*
 * Checks the User record: which keys must be present, how it is written back to JSON, what makes
 * two users equal and which label and initials it shows. The decoding cases change one key of a
 * JSON user, while the display cases decode a valid user first and then set its two names
 * directly. The rules for fields are tied together, so a new field affects the expected key order,
 * the count of variants and the hash checks at once.
 */
#include "Fixtures.h"

#include "model/User.h"

#include <QTest>

using namespace pallix;
using namespace fixtures;

namespace {

// Sets the names after decoding, so the display rules see exactly the text of the row, blanks
// included.
User userNamed(const QString& displayName, const QString& username) {
    User user = fromJson<User>(userJson());
    user.display_name = displayName;
    user.username = username;
    return user;
}

// Follows the object's own iteration order, which lets the caller compare the order of keys and
// not just their presence.
std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

} // namespace

class TestUsers : public QObject {
    Q_OBJECT

private slots:
    void requiredKeysFailTheUser_data() {
        QTest::addColumn<QString>("key");
        // These ten are the keys a user cannot do without; the same number returns as the size of
        // a minimal user written back.
        for (const char* key : {"id", "username", "display_name", "qualified_id", "server_id", "is_local",
                                "is_bot", "is_admin", "is_owner", "status"}) {
            QTest::newRow(key) << QString::fromLatin1(key);
        }
    }
    void requiredKeysFailTheUser() {
        QFETCH(QString, key);
        const std::string name = key.toStdString();
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<User>(without(userJson(), name.c_str())));
        // Null is no substitute for a value here, though an empty text is accepted for
        // display_name in the next slot.
        QVERIFY_THROWS_EXCEPTION(DecodingError, fromJson<User>(with(userJson(), name.c_str(), nullptr)));
    }

    void minimalUserDecodesWithOptionalsAbsent() {
        const User user = fromJson<User>(with(with(userJson(), "mfa_enabled", nullptr), "display_name", ""));
        QCOMPARE(user.display_name, QString());
        QVERIFY(!user.mfa_enabled && !user.bio && !user.avatar_url && !user.notification_preference);
        const OrderedJson written = toJson(user);
        // An absent optional is left out when writing, not written as null, so only the ten
        // required keys remain.
        QVERIFY(!written.contains("mfa_enabled"));
        QCOMPARE(written.size(), size_t(10));
    }

    void encodingKeepsDeclarationOrderAndRoundTrips() {
        Json source = fullUserJson();
        // A key the model does not know is dropped on decoding and must not reappear in the
        // written keys.
        source["unknown_future_key"] = "ignored";
        const User user = fromJson<User>(source);
        const OrderedJson written = toJson(user);
        // Ten required keys come first, then ten optional ones. The order is part of the
        // expectation, so moving a field in the encoding breaks this check.
        const std::vector<std::string> expected{"id",
                                                "username",
                                                "display_name",
                                                "qualified_id",
                                                "server_id",
                                                "is_local",
                                                "is_bot",
                                                "is_admin",
                                                "is_owner",
                                                "status",
                                                "avatar_url",
                                                "bio",
                                                "linkedin_url",
                                                "phone",
                                                "last_seen_at",
                                                "email",
                                                "timezone",
                                                "notification_preference",
                                                "onboarding_completed_at",
                                                "mfa_enabled"};
        QCOMPARE(keysOf(written), expected);
        QCOMPARE(decode<User>(encode(user)), user);
        // Equal users must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(decode<User>(encode(user))), qHash(user));
    }

    void everyFieldTakesPartInEquality() {
        const User base = fromJson<User>(fullUserJson());
        QList<User> variants;
        const Json full = fullUserJson();
        // Makes one variant per key, each differing from the base in that key alone, so a field
        // left out of the comparison shows up as a variant equal to the base.
        for (auto it = full.begin(); it != full.end(); ++it) {
            Json changed = fullUserJson();
            if (it->is_boolean()) {
                changed[it.key()] = !it->get<bool>();
            } else {
                // Whatever is not a boolean is read as text, and a number here would throw; a
                // field of another type needs its own branch. Since "x" is appended to values such
                // as notification_preference too, decoding must accept text it does not recognise.
                changed[it.key()] = it->get<std::string>() + "x";
            }
            variants.append(fromJson<User>(changed));
        }
        // Ten required and ten optional keys; the count guards against a sample that lacks a field
        // and would leave it untested.
        QCOMPARE(variants.size(), 20);
        for (const User& variant : variants) {
            QVERIFY(!(variant == base));
        }
        // Absent and the empty text are different values.
        User noBio = base;
        noBio.bio.reset();
        User emptyBio = base;
        emptyBio.bio = QString();
        QVERIFY(!(noBio == emptyBio));
        // Hashing does not demand this in general, but here the hash has to tell an absent bio
        // from an empty one.
        QVERIFY(qHash(noBio) != qHash(emptyBio));
    }

    void displayRules_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("initials");
        QTest::newRow("trimmed ends") << " Mira Stone\n"
                                      << "mira"
                                      << "Mira Stone"
                                      << "MS";
        // The label keeps the inner spaces as they are. For the initials, repeated spaces give no
        // empty words, and only the first two words count, so "moss" adds nothing.
        QTest::newRow("runs of spaces") << "quill  fern   moss"
                                        << "q"
                                        << "quill  fern   moss"
                                        << "QF";
        QTest::newRow("one word") << "Quill"
                                  << "q"
                                  << "Quill"
                                  << "Q";
        // Only the plain space separates words, so this is a single word with one initial.
        QTest::newRow("tab does not split") << "quill\tfern"
                                            << "q"
                                            << "quill\tfern"
                                            << "Q";
        // A display name of nothing but blanks counts as missing, and the username supplies both
        // label and initials.
        QTest::newRow("blank name, two-word username") << "   "
                                                       << "river stone"
                                                       << "river stone"
                                                       << "RS";
        QTest::newRow("blank name and username") << "   "
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("empty name") << ""
                                    << "tam"
                                    << "tam"
                                    << "T";
        // The upper case of the sharp s is two letters, so two initials make three characters.
        // Code that shows them cannot rely on a length of two.
        QTest::newRow("sharp s lengthens") << QString::fromUtf8("\u00dfolveig m\u00fcller") << "s"
                                           << QString::fromUtf8("\u00dfolveig m\u00fcller") << "SSM";
        QTest::newRow("username never trimmed") << ""
                                                << " x"
                                                << " x"
                                                << "X";
        // The username is used untrimmed, and with no word in it the initials become a single
        // space, not an empty text.
        QTest::newRow("username of spaces") << ""
                                            << "   "
                                            << "   "
                                            << " ";
        // Trimming covers Unicode spaces such as U+2003 and the line separator U+2028, which is
        // wider than the word split with its plain space.
        QTest::newRow("other space trimmed") << QString::fromUtf8("\u2003Ana\u2028") << "a"
                                             << "Ana"
                                             << "A";
        // An initial is a whole visible character: the letter and its combining accent stay
        // together and are upper-cased as a pair.
        QTest::newRow("combining mark stays")
            << QString::fromUtf8("e\u0301lan vital") << "e" << QString::fromUtf8("e\u0301lan vital")
            << QString::fromUtf8("E\u0301V");
        // Three code points, or five UTF-16 units, are joined into one visible character; taking
        // the first QChar would cut it in half.
        QTest::newRow("emoji sequence") << QString::fromUtf8("\U0001F469\u200D\U0001F4BB dev") << "d"
                                        << QString::fromUtf8("\U0001F469\u200D\U0001F4BB dev")
                                        << QString::fromUtf8("\U0001F469\u200D\U0001F4BBD");
        // Two regional indicators form one flag and count as one initial.
        QTest::newRow("flag") << QString::fromUtf8("\U0001F1E9\U0001F1EA team") << "d"
                              << QString::fromUtf8("\U0001F1E9\U0001F1EA team")
                              << QString::fromUtf8("\U0001F1E9\U0001F1EAT");
    }
    void displayRules() {
        QFETCH(QString, displayName);
        QFETCH(QString, username);
        QFETCH(QString, label);
        QFETCH(QString, initials);
        const User user = userNamed(displayName, username);
        QCOMPARE(user.displayLabel(), label);
        QCOMPARE(user.initials(), initials);
    }

    void notificationPreferences_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("parsed"); // -1: no case
        QTest::newRow("all") << "all" << int(NotificationPreference::all);
        QTest::newRow("dm_and_mentions") << "dm_and_mentions" << int(NotificationPreference::dm_and_mentions);
        QTest::newRow("nothing") << "nothing" << int(NotificationPreference::nothing);
        // Matching is exact: neither case nor surrounding space is adjusted before the lookup.
        QTest::newRow("other case") << "Mentions" << -1;
        QTest::newRow("leading space") << " all" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void notificationPreferences() {
        QFETCH(QString, raw);
        QFETCH(int, parsed);
        const auto preference = notificationPreferenceFromRaw(raw);
        // A row with -1 expects no value, and then the checks on the parsed result are skipped.
        QCOMPARE(preference.has_value(), parsed >= 0);
        if (preference) {
            QCOMPARE(int(*preference), parsed);
            QCOMPARE(toRaw(*preference), raw);
        }
        QStringList all;
        for (NotificationPreference p : allNotificationPreferences()) {
            all << toRaw(p);
        }
        // The order of the list is checked as well as its content, and this also covers
        // "mentions", which has no row of its own.
        QCOMPARE(all, QStringList({"all", "mentions", "dm_and_mentions", "nothing"}));
    }
};

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
