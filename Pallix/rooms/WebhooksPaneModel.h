#pragma once

#include "model/Webhook.h"
#include "store/Store.h"
#include "support/Async.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// The standard rate limits, and those with a webhook's own rate put in its place.
QList<qint64> webhookRates();
QList<qint64> webhookRateChoices(const IncomingWebhook& webhook);

// The channel's webhooks as the rows show them.
class WebhookListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        WebhookIDRole = Qt::UserRole + 1, // the webhook's id, the row's identity
        NameRole,                         // its name
        EnabledRole,                      // it accepts posts
        DetailRole,                       // "<prefix>… · Never used" / "Used" / "Last used …"
        RateRole,                         // messages per minute
        RateTextRole,                     // "60/min"
        RateChoicesRole,                  // the menu's numbers, ascending
        BusyRole,                         // a request about this webhook runs
    };

    explicit WebhookListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_webhooks.size()); }
    const QList<IncomingWebhook>& webhooks() const { return m_webhooks; }
    void setWebhooks(QList<IncomingWebhook> webhooks);
    void append(const IncomingWebhook& webhook);
    // In place of the entry with the same id; nothing when there is none.
    void replace(const IncomingWebhook& webhook);
    void remove(const QString& webhookID);
    void setBusyIDs(QSet<QString> busyIDs);
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    std::optional<IncomingWebhook> find(const QString& webhookID) const;

signals:
    void countChanged();

private:
    QList<IncomingWebhook> m_webhooks;
    QSet<QString> m_busyIDs;
    std::function<QDateTime()> m_now;
};

// The webhooks of one channel: load, create, rotate, revoke, enable and rate, and the one-time
// secret address of a creation or rotation, kept only while its sheet is open.
class WebhooksPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY roomIDChanged FINAL)
    // The pane is shown: the webhooks of the room it names load while it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(pallix::WebhookListModel* webhooks READ webhooks CONSTANT FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(int nameLength READ nameLength NOTIFY nameChanged FINAL)
    Q_PROPERTY(int rate READ rate WRITE setRate NOTIFY rateChanged FINAL)
    Q_PROPERTY(QVariantList rates READ ratesValue CONSTANT FINAL)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool revealed READ isRevealed NOTIFY revealedChanged FINAL)
    Q_PROPERTY(QString revealedURL READ revealedURL NOTIFY revealedChanged FINAL)
    Q_PROPERTY(QString revealedCommand READ revealedCommand NOTIFY revealedChanged FINAL)
    Q_PROPERTY(QString rotatingID READ rotatingID NOTIFY confirmationChanged FINAL)
    Q_PROPERTY(QString revokingID READ revokingID NOTIFY confirmationChanged FINAL)
    Q_PROPERTY(QUrl documentationURL READ documentationURL NOTIFY storeChanged FINAL)

public:
    static constexpr int nameLimit = 80;
    static constexpr int defaultRate = 60;
    static inline const QString loadFailedText = QStringLiteral("The webhooks could not be loaded.");
    static inline const QString createFailedText = QStringLiteral("The webhook could not be created.");
    static inline const QString rotateFailedText = QStringLiteral("The secret could not be rotated.");
    static inline const QString revokeFailedText = QStringLiteral("The webhook could not be revoked.");
    static inline const QString updateFailedText = QStringLiteral("The webhook could not be updated.");

    explicit WebhooksPaneModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString roomID() const { return m_roomID; }
    void setRoomID(const QString& roomID);
    bool active() const { return m_active; }
    void setActive(bool active);
    WebhookListModel* webhooks() const { return m_list; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    int nameLength() const;
    int rate() const { return int(m_rate); }
    void setRate(int rate);
    QVariantList ratesValue() const;
    bool canCreate() const { return !m_isCreating && !m_name.trimmed().isEmpty(); }
    bool isLoading() const { return m_isLoading; }
    bool isCreating() const { return m_isCreating; }
    // Every webhook whose rotate, revoke or settings request runs: each row waits for its own.
    const QSet<QString>& busyWebhookIDs() const { return m_busyIDs; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool isRevealed() const { return m_revealed.has_value(); }
    QString revealedURL() const { return m_revealed ? m_revealed->url : QString(); }
    QString revealedCommand() const;
    QString rotatingID() const { return m_rotating ? m_rotating->id : QString(); }
    QString revokingID() const { return m_revoking ? m_revoking->id : QString(); }
    QUrl documentationURL() const;

    // Asks for the list again while the pane is shown.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void create();
    Q_INVOKABLE void requestRotate(const QString& webhookID);
    Q_INVOKABLE void requestRevoke(const QString& webhookID);
    Q_INVOKABLE void cancelConfirmation();
    Q_INVOKABLE void confirmRotate();
    Q_INVOKABLE void confirmRevoke();
    Q_INVOKABLE void setEnabled(const QString& webhookID, bool enabled);
    Q_INVOKABLE void setWebhookRate(const QString& webhookID, int rate);
    // The sheet's "I have copied it": the address is dropped.
    Q_INVOKABLE void closeSecret();
    Q_INVOKABLE void copyToClipboard(const QString& text) const;
    Q_INVOKABLE QString rateLabel(int rate) const {
        return QString::number(rate) + QStringLiteral(" per minute");
    }
    // Opens the documentation in the browser; only web addresses are handed on.
    Q_INVOKABLE bool openDocumentation() const;

signals:
    void storeChanged();
    void roomIDChanged();
    void activeChanged();
    void nameChanged();
    void rateChanged();
    void stateChanged();
    void revealedChanged();
    void confirmationChanged();

private:
    void setError(std::optional<QString> error);
    void setBusy(const QString& webhookID, bool busy);
    void update(IncomingWebhook webhook, std::optional<bool> enabled, std::optional<qint64> rate);
    // Starts the load the inputs call for, dropping a run for other inputs; force asks again.
    void restart(bool force = false);
    static QCoro::Task<void> runLoad(QPointer<WebhooksPaneModel> self, QString roomID, CancelToken token);
    static QCoro::Task<void> runCreate(QPointer<WebhooksPaneModel> self, QString roomID, QString name,
                                       qint64 rate);
    static QCoro::Task<void> runRotate(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook);
    static QCoro::Task<void> runRevoke(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook);
    static QCoro::Task<void> runUpdate(QPointer<WebhooksPaneModel> self, IncomingWebhook webhook,
                                       std::optional<bool> enabled, std::optional<qint64> rate);

    QPointer<PallixStore> m_store;
    QString m_roomID;
    WebhookListModel* m_list;
    QString m_name;
    qint64 m_rate = defaultRate;
    bool m_isLoading = true;
    bool m_isCreating = false;
    QSet<QString> m_busyIDs;
    std::optional<QString> m_error;
    std::optional<WebhookSecretResponse> m_revealed;
    std::optional<IncomingWebhook> m_rotating;
    std::optional<IncomingWebhook> m_revoking;
    bool m_active = false;
    KeyedTask<QString> m_load;
};

} // namespace pallix
