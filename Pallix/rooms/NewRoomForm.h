#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace pallix {

// The new room sheet's form: name, optional topic and who can join ("private" or "public"), the
// preview of the row the room will get, and the creation through the store. The name is sent
// trimmed and otherwise as typed: the Space decides whether it is acceptable.
class NewRoomForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged FINAL)
    Q_PROPERTY(QString visibility READ visibility WRITE setVisibility NOTIFY visibilityChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(QString previewName READ previewName NOTIFY nameChanged FINAL)
    // The preview row's text: "#name" for a private room, the name alone for a public one.
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged FINAL)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged FINAL)

public:
    static inline const QString createFailedText = QStringLiteral("The room could not be created.");

    explicit NewRoomForm(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString topic() const { return m_topic; }
    void setTopic(const QString& topic);
    QString visibility() const { return m_visibility; }
    // Only the two choices exist: anything but "private" is the public choice.
    void setVisibility(const QString& visibility);
    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString previewName() const;
    QString previewText() const;
    bool canCreate() const { return !m_busy && !m_name.trimmed().isEmpty(); }

    // Creates the channel, opens it and asks to close; a failure stays on the form.
    Q_INVOKABLE void create();

signals:
    void storeChanged();
    void nameChanged();
    void topicChanged();
    void visibilityChanged();
    void busyChanged();
    void errorChanged();
    void previewChanged();
    void canCreateChanged();
    void dismissRequested();

private:
    static QCoro::Task<void> runCreate(QPointer<NewRoomForm> self, QPointer<PallixStore> store, QString name,
                                       QString topic, QString visibility);
    void setBusy(bool busy);
    void setError(std::optional<QString> text);

    QPointer<PallixStore> m_store;
    QString m_name;
    QString m_topic;
    QString m_visibility = QStringLiteral("private");
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace pallix
