#include "MfaRoutes.h"

#include "ClientRoutes.h"
#include "TestSpace.h"

#include <QJsonArray>
#include <QUrl>

namespace testspace {

namespace {

constexpr const char* defaultSecret = "JBSWY3DPEHPK3PXPKZXW6YTBOI4DEMRT";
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
        codes.append(QStringLiteral("%1-%2")
                         .arg(7301 * i % 10000, 4, 10, QLatin1Char('0'))
                         .arg(4817 * i % 10000, 4, 10, QLatin1Char('0')));
    }
    return codes;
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
        const QString secret = mfa.value("secret").toString(QString::fromLatin1(defaultSecret));
        const QString issuer = mfa.value("issuer").toString(QString::fromLatin1(defaultIssuer));
        const QString label = QString::fromUtf8(
            QUrl::toPercentEncoding(issuer + QLatin1Char(':') + user.value("username").toString(), ":"));
        const QString url = mfa.contains("otpauth_url")
                                ? mfa.value("otpauth_url").toString()
                                : QStringLiteral("otpauth://totp/%1?secret=%2&issuer=%3")
                                      .arg(label, secret, QString::fromUtf8(QUrl::toPercentEncoding(issuer)));
        QJsonObject started = state.value("mfa_started").toObject();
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
        const QJsonValue code = request.jsonBody().value("code");
        if (!code.isString() ||
            code.toString() != mfa.value("code").toString(QString::fromLatin1(defaultCode))) {
            return wrongCode();
        }
        started.remove(userID);
        state.insert("mfa_started", started);
        const QJsonObject user = setUserMfa(state, index, mfa.value("enable_turns_on").toBool(true));
        return Reply::json(QJsonObject{{"user", user}, {"recovery_codes", recoveryCodes(mfa)}});
    });

    space.apiRoute("POST", "/auth/mfa/disable", [s](const Request& request) {
        QJsonObject& state = s->state();
        const int index = accountIndexForBearer(state, request.bearerToken());
        if (index < 0) {
            return sessionExpired();
        }
        const QJsonObject mfa = state.value("mfa").toObject();
        const QJsonValue code = request.jsonBody().value("code");
        if (!code.isString() ||
            code.toString() != mfa.value("code").toString(QString::fromLatin1(defaultCode))) {
            return wrongCode();
        }
        return Reply::json(QJsonObject{{"user", setUserMfa(state, index, false)}});
    });
}

QString acceptedMfaCode(const TestSpace& space) {
    return const_cast<TestSpace&>(space).state().value("mfa").toObject().value("code").toString(
        QString::fromLatin1(defaultCode));
}

void requireSecondFactor(TestSpace& space) {
    QJsonObject& state = space.state();
    QJsonObject server = state.value("server").toObject();
    server.insert("require_mfa", true);
    state.insert("server", server);
    const int count = int(state.value("accounts").toArray().size());
    for (int i = 0; i < count; ++i) {
        setUserMfa(state, i, false);
    }
}

} // namespace testspace
