/*
 * Simulates two-factor sign-in for the test Space: enrolment, confirmation, switching off and the
 * code check itself. Setup must come before enable: it notes the key under "mfa_started" in the
 * state, and enable checks a code against that key and moves it to the account as "mfa_secret".
 * Disable asks for a code once more and drops the key. All code checks go through acceptsMfaCode,
 * which takes either a fixed test code or a time-based one computed here.
 */
#include "MfaRoutes.h"

#include "ClientRoutes.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QUrl>

#include <optional>

namespace testspace {

namespace {

// Must stay within the base32 alphabet, A to Z and 2 to 7, or fromBase32 gives no key and
// time-based codes are all refused.
constexpr const char* defaultSecret = "JBXVG7YJNQMC0PPJNRRO1YHOKG1PQCLU";
constexpr const char* defaultIssuer = "Pallix Test Space";
constexpr const char* defaultCode = "123456";

QJsonObject setUserMfa(QJsonObject& state, int index, bool enabled) {
    return changeAccountUser(state, index,
                             [enabled](QJsonObject& user) { user.insert("mfa_enabled", enabled); });
}

QJsonArray recoveryCodes(const QJsonObject& mfa) {
    if (mfa.contains("recovery_codes")) {
        return mfa.value("recovery_codes").toArray();
    }
    QJsonArray codes;
    for (int i = 1; i <= 8; ++i) {
        // Plain arithmetic, so every call gives the same eight codes: the first is "7301-4817",
        // the second "4602-9634".
        codes.append(QStringLiteral("%1-%2")
                         .arg(7301 * i % 10000, 4, 10, QLatin1Char('0'))
                         .arg(4817 * i % 10000, 4, 10, QLatin1Char('0')));
    }
    return codes;
}

// RFC 4648 base32, as authenticator apps take their keys; case and padding do not matter. Empty for
// text that is no base32.
QByteArray fromBase32(const QString& text) {
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('=') || c == QLatin1Char(' ')) {
            continue;
        }
        // A character outside Latin-1 turns into 0 here, matches neither range and so makes the
        // whole text invalid.
        const char letter = char(c.toUpper().toLatin1());
        int value = -1;
        if (letter >= 'A' && letter <= 'Z') {
            value = letter - 'A';
        } else if (letter >= '2' && letter <= '7') {
            value = letter - '2' + 26;
        }
        if (value < 0) {
            return {};
        }
        // Each character adds five bits, and a byte is taken out once eight are waiting. "MY"
        // gives 12 and 24, ten bits in all: the upper eight form 0x66 and two stay behind. Bits
        // left at the end are dropped; used ones above them are masked off.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

// The six-digit code of the 30-second step that holds the time (HMAC-SHA1, as every authenticator
// app computes it).
QString timeBasedCode(const QByteArray& key, qint64 secondsSinceEpoch) {
    const quint64 step = quint64(secondsSinceEpoch / 30);
    QByteArray counter(8, '\0');
    for (int i = 0; i < 8; ++i) {
        // The counter goes in with its highest byte first: step 1 is seven zero bytes and then a
        // 1.
        counter[7 - i] = char((step >> (8 * i)) & 0xff);
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read from there end at index 18 at most,
    // within the 20 bytes of a SHA-1 result.
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    // Going through uchar keeps bytes above 0x7f from being sign-extended, and the 0x7f mask
    // leaves a 31-bit number.
    const quint32 binary = (quint32(uchar(mac.at(offset))) & 0x7f) << 24 |
                           quint32(uchar(mac.at(offset + 1))) << 16 |
                           quint32(uchar(mac.at(offset + 2))) << 8 | quint32(uchar(mac.at(offset + 3)));
    // Codes are compared as text, so leading zeros count: 42 has to become "000042".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// The fixed code tests type in place of an authenticator's, unless the Space takes none.
std::optional<QString> fixedCode(const QJsonObject& state) {
    // A missing "code" means the default one, a string replaces it, and any other value, such as
    // null, means there is no fixed code.
    const QJsonObject mfa = state.value("mfa").toObject();
    if (!mfa.contains("code")) {
        return QString::fromLatin1(defaultCode);
    }
    if (mfa.value("code").isString()) {
        return mfa.value("code").toString();
    }
    return std::nullopt;
}

Reply wrongCode() {
    return Reply::error(422, QStringLiteral("invalid_code"),
                        QStringLiteral("That code is not valid. Try the current code from your app."));
}

} // namespace

void installMfaRoutes(TestSpace& space) {
    TestSpace* s = &space;

    space.apiRoute("POST", "/auth/mfa/setup", [s](const Request& request) {
        QJsonObject& state = s->state();
        const int index = accountIndexForBearer(state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        const QJsonObject user = state.value("accounts").toArray()[index].toObject().value("user").toObject();
        if (user.value("mfa_enabled").toBool()) {
            return Reply::error(409, QStringLiteral("mfa_already_enabled"),
                                QStringLiteral("Two-factor authentication is already on."));
        }
        const QJsonObject mfa = state.value("mfa").toObject();
        const QString secret = setupKey(state);
        const QString issuer = mfa.value("issuer").toString(QString::fromLatin1(defaultIssuer));
        // The colon is exempt from encoding because it separates issuer and user name: issuer "A
        // B" and user "ann" give "A%20B:ann".
        const QString label = QString::fromUtf8(
            QUrl::toPercentEncoding(issuer + QLatin1Char(':') + user.value("username").toString(), ":"));
        // The three values go into one arg call, which fills all places at once. With chained
        // calls, a "%20" in the label would be taken for another place to fill.
        const QString url = mfa.contains("otpauth_url")
                                ? mfa.value("otpauth_url").toString()
                                : QStringLiteral("otpauth://totp/%1?secret=%2&issuer=%3")
                                      .arg(label, secret, QString::fromUtf8(QUrl::toPercentEncoding(issuer)));
        QJsonObject started = state.value("mfa_started").toObject();
        // Starting setup again replaces the pending entry. The account itself does not change
        // until a code is confirmed.
        started.insert(user.value("id").toString(), secret);
        state.insert("mfa_started", started);
        return Reply::json(QJsonObject{{"secret", secret}, {"otpauth_url", url}, {"issuer", issuer}});
    });

    space.apiRoute("POST", "/auth/mfa/enable", [s](const Request& request) {
        QJsonObject& state = s->state();
        const int index = accountIndexForBearer(state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        const QString userID = state.value("accounts")
                                   .toArray()[index]
                                   .toObject()
                                   .value("user")
                                   .toObject()
                                   .value("id")
                                   .toString();
        QJsonObject started = state.value("mfa_started").toObject();
        if (!started.contains(userID)) {
            return Reply::error(422, QStringLiteral("mfa_setup_missing"),
                                QStringLiteral("Start two-factor setup before confirming a code."));
        }
        const QJsonObject mfa = state.value("mfa").toObject();
        const QString secret = started.value(userID).toString();
        // A wrong code leaves the pending key in place, so the user can try again without a new
        // setup.
        if (!acceptsMfaCode(*s, secret, request.jsonBody().value("code"))) {
            return wrongCode();
        }
        // The pending key is used up, so another enable needs a new setup first.
        started.remove(userID);
        state.insert("mfa_started", started);
        // With "enable_turns_on" false the call still answers recovery codes, but the user's flag
        // stays off and the account gets no key.
        const bool turnsOn = mfa.value("enable_turns_on").toBool(true);
        const QJsonObject user = setUserMfa(state, index, turnsOn);
        if (turnsOn) {
            // From now on a sign-in asks for a code of this key.
            QJsonArray accounts = state.value("accounts").toArray();
            QJsonObject account = accounts[index].toObject();
            account.insert("mfa_secret", secret);
            accounts[index] = account;
            state.insert("accounts", accounts);
        }
        return Reply::json(QJsonObject{{"user", user}, {"recovery_codes", recoveryCodes(mfa)}});
    });

    space.apiRoute("POST", "/auth/mfa/disable", [s](const Request& request) {
        QJsonObject& state = s->state();
        const int index = accountIndexForBearer(state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        QJsonArray accounts = state.value("accounts").toArray();
        QJsonObject account = accounts[index].toObject();
        // An account without a key of its own, such as one seeded with two-factor already on, is
        // checked against the setup key.
        const QString secret = account.value("mfa_secret").toString(setupKey(state));
        if (!acceptsMfaCode(*s, secret, request.jsonBody().value("code"))) {
            return wrongCode();
        }
        account.remove("mfa_secret");
        accounts[index] = account;
        // Has to be stored before setUserMfa runs, since that works on the state and not on this
        // copy.
        state.insert("accounts", accounts);
        return Reply::json(QJsonObject{{"user", setUserMfa(state, index, false)}});
    });
}

// The code must be a JSON string; the number 123456 is refused even where "123456" is the fixed
// code.
bool acceptsMfaCode(const TestSpace& space, const QString& secret, const QJsonValue& code) {
    if (!code.isString()) {
        return false;
    }
    TestSpace& mutableSpace = const_cast<TestSpace&>(space);
    // An empty optional equals no string, so without a fixed code this falls through to the
    // time-based check. The state is only read here, despite the cast.
    if (fixedCode(mutableSpace.state()) == code.toString()) {
        return true;
    }
    const QByteArray key = fromBase32(secret);
    // Refuses a secret that does not decode, instead of computing codes from an empty key.
    if (key.isEmpty()) {
        return false;
    }
    // The step before and the step after count too: the phone's clock and the typing take time.
    const qint64 now = space.now();
    // At second 95 the current step is 3, so codes of steps 2, 3 and 4 are accepted.
    for (const qint64 drift : {0, -30, 30}) {
        if (timeBasedCode(key, now + drift) == code.toString()) {
            return true;
        }
    }
    return false;
}

void acceptOnlyAuthenticatorCodes(TestSpace& space) {
    QJsonObject mfa = space.state().value("mfa").toObject();
    // Null and not a removal: without the entry, fixedCode would return to the default code.
    mfa.insert("code", QJsonValue::Null);
    space.state().insert("mfa", mfa);
}

// The key belongs to the state and not to a user, so every account that starts setup is given the
// same one.
QString setupKey(const QJsonObject& state) {
    return state.value("mfa").toObject().value("secret").toString(QString::fromLatin1(defaultSecret));
}

void requireSecondFactor(TestSpace& space) {
    QJsonObject& state = space.state();
    QJsonObject server = state.value("server").toObject();
    server.insert("require_mfa", true);
    state.insert("server", server);
    const int count = int(state.value("accounts").toArray().size());
    for (int i = 0; i < count; ++i) {
        // Switches the flag off for every account, so that each user has to enrol under the new
        // requirement.
        setUserMfa(state, i, false);
    }
}

} // namespace testspace
