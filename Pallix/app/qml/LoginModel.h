#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace pallix {

class PallixApp;

// The sign-in screen's state and rules: the typed texts as typed, the busy flag, the step (from the
// pending second factor) and the mode (adding a Space). All account work is the account store's.
class LoginModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString server MEMBER m_server NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString login MEMBER m_login NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString mfaCode MEMBER m_mfaCode NOTIFY textsChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool codeStep READ codeStep NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool addingSpace READ addingSpace NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY titlesChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged FINAL)

public:
    explicit LoginModel(QObject* parent = nullptr);
    explicit LoginModel(PallixApp& app, QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    bool codeStep() const;
    bool addingSpace() const;
    QString lastError() const;
    bool canSubmit() const;
    QString primaryTitle() const;
    QString title() const;
    QString subtitle() const;

    QString server() const { return m_server; }
    void setTexts(const QString& server, const QString& login, const QString& password);
    void setMfaCode(const QString& code);

    // The primary button: starts the submission (it is disabled while busy or not submittable).
    Q_INVOKABLE void submit();
    // Return in the password or code field: nothing while busy or not submittable.
    Q_INVOKABLE void submitFromKeyboard();
    Q_INVOKABLE void leaveCodeStep();
    Q_INVOKABLE void cancelAddingSpace();
    // When the screen comes into view: empty fields take the last address and login.
    Q_INVOKABLE void restoreLastSignIn();
    // "server", "login" or "password": the first empty field, as typed.
    Q_INVOKABLE QString firstEmptyField() const;

signals:
    void textsChanged();
    void busyChanged();
    void stateChanged();
    void titlesChanged();
    // The focus goes to the code field when the Space asks for a second factor.
    void codeRequested();
    void submissionFinished();

private:
    void attach();
    void setBusy(bool busy);
    static QCoro::Task<void> run(QPointer<LoginModel> self, PallixApp* app, bool code, QString server,
                                 QString login, QString password, QString mfaCode);

    PallixApp* m_app = nullptr;
    QString m_server;
    QString m_login;
    QString m_password;
    QString m_mfaCode;
    bool m_busy = false;
    bool m_hadPendingMfa = false;
};

} // namespace pallix
