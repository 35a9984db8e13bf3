#pragma once

#include "client/AccountRequests.h"
#include "model/ServerInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace pallix {

class PallixApp;

// The registration sheet: stage 1 checks a registration code, stage 2 creates the account with it.
// The stage is whether an invitation was found; errors show from the account store's last error.
class CodeRegistrationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString server MEMBER m_server NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString displayName MEMBER m_displayName NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString username MEMBER m_username NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString email MEMBER m_email NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString confirmation MEMBER m_confirmation NOTIFY textsChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool hasInvitation READ hasInvitation NOTIFY invitationChanged FINAL)
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY invitationChanged FINAL)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY textsChanged FINAL)
    Q_PROPERTY(bool canCreateAccount READ canCreateAccount NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged FINAL)

public:
    explicit CodeRegistrationModel(QObject* parent = nullptr);
    explicit CodeRegistrationModel(PallixApp& app, QObject* parent = nullptr);

    // Upper-cased; letters and numbers (any script) kept, everything else dropped.
    static QString normalizedCode(const QString& text);
    // At most 12 significant characters in groups of 4 joined by "-".
    static QString formattedCode(const QString& text);

    QString code() const { return m_code; }
    void setCode(const QString& text);
    bool busy() const { return m_busy; }
    bool hasInvitation() const { return m_invitation.has_value(); }
    QString spaceName() const;
    bool canCheck() const { return !m_server.isEmpty() && !m_code.isEmpty(); }
    bool canCreateAccount() const;
    QString lastError() const;
    const std::optional<InvitationPreview>& invitation() const { return m_invitation; }

    // The details sent to redeem the code, with this computer's time zone.
    requests::Registration registration() const;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void checkCode();
    Q_INVOKABLE void createAccount();
    Q_INVOKABLE void useAnotherCode();
    Q_INVOKABLE void cancel();
    // Shows stage 2 for a Space of that name without asking anyone (screenshots of the sheet).
    Q_INVOKABLE void preview(const QString& spaceName);

signals:
    void textsChanged();
    void busyChanged();
    void invitationChanged();
    void lastErrorChanged();
    void focusRequested(const QString& field);
    void dismissRequested();

private:
    void setBusy(bool busy);
    void clearError();
    static QCoro::Task<void> runCheck(QPointer<CodeRegistrationModel> self, PallixApp* app, QString server,
                                      QString code);
    static QCoro::Task<void> runCreate(QPointer<CodeRegistrationModel> self, PallixApp* app, QString server,
                                       QString token, nlohmann::json body);

    PallixApp* m_app = nullptr;
    QString m_server;
    QString m_code;
    QString m_displayName;
    QString m_username;
    QString m_email;
    QString m_password;
    QString m_confirmation;
    bool m_busy = false;
    std::optional<InvitationPreview> m_invitation;
};

} // namespace pallix
