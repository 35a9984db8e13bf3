/*
 * Declares a form that holds its edits as plain strings next to the Room record they belong to, so
 * typing leaves the record alone. QML reads it through properties that hang on four signals; the
 * texts and the values derived from them share formChanged, so one emission makes bindings re-read
 * them together. Saving, archiving and deleting each have a busy flag, and canSave stays false
 * while one of them is set. The store work goes through one static coroutine that is handed
 * guarded pointers and copies instead of using the object directly.
 */
#pragma once

#include "model/Room.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// The settings form of a channel: name, topic and visibility with their limits, and save,
// archive or reopen, and delete through the store. Built from the stored room; the details panel
// builds a new one whenever the room's name, topic, visibility or archive time changes.
class ChannelSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(pallix::PallixStore* store READ store WRITE setStore NOTIFY storeChanged FINAL)
    Q_PROPERTY(QString roomID READ roomID WRITE setRoomID NOTIFY formChanged FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged FINAL)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY formChanged FINAL)
    Q_PROPERTY(QString visibility READ visibility WRITE setVisibility NOTIFY formChanged FINAL)
    Q_PROPERTY(int nameLength READ nameLength NOTIFY formChanged FINAL)
    Q_PROPERTY(int topicLength READ topicLength NOTIFY formChanged FINAL)
    Q_PROPERTY(QString addressLine READ addressLine NOTIFY formChanged FINAL)
    Q_PROPERTY(QString visibilityLabel READ visibilityLabel NOTIFY formChanged FINAL)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY formChanged FINAL)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged FINAL)
    Q_PROPERTY(bool isArchived READ isArchived NOTIFY formChanged FINAL)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool isArchiving READ isArchiving NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY formChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)

public:
    static constexpr int nameLimit = 80;
    static constexpr int topicLimit = 280;
    // Inline statics give the texts one shared definition, however many sources include this
    // header.
    static inline const QString publicLabel = QStringLiteral("Public \u2014 anyone can join");
    static inline const QString privateLabel = QStringLiteral("Private \u2014 invitation only");
    static inline const QString saveFailedText = QStringLiteral("The channel could not be updated.");
    static inline const QString archiveFailedText = QStringLiteral("The channel could not be changed.");
    static inline const QString deleteFailedText = QStringLiteral("The channel could not be deleted.");

    explicit ChannelSettingsModel(QObject* parent = nullptr);

    PallixStore* store() const { return m_store; }
    void setStore(PallixStore* store);
    // The id is read from the room record and not kept twice, so the two cannot disagree.
    QString roomID() const { return m_room.id; }
    // Takes the store's copy of the room and starts the form from it.
    void setRoomID(const QString& roomID);
    void setRoom(const Room& room);
    const Room& room() const { return m_room; }

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString topic() const { return m_topic; }
    void setTopic(const QString& topic);
    QString visibility() const { return m_visibility; }
    void setVisibility(const QString& visibility);
    int nameLength() const;
    int topicLength() const;
    QString addressLine() const;
    QString visibilityLabel() const;
    bool hasChanges() const;
    // A name of blanks only never passes: "   " trims to "" and the result is false even with
    // changes pending. The busy flags count here too, yet the property notifies through
    // formChanged, so a binding follows a busy change only when that signal is emitted as well as
    // busyChanged.
    bool canSave() const { return !isBusy() && hasChanges() && !m_name.trimmed().isEmpty(); }
    // The presence of the timestamp decides, not its value.
    bool isArchived() const { return m_room.archived_at.has_value(); }
    bool isSaving() const { return m_isSaving; }
    bool isArchiving() const { return m_isArchiving; }
    bool isDeleting() const { return m_isDeleting; }
    bool isBusy() const { return m_isSaving || m_isArchiving || m_isDeleting; }
    QString deleteTitle() const;
    std::optional<QString> error() const { return m_error; }
    // The property needs a plain string, so no error reads as ""; C++ callers that must tell the
    // two apart use error().
    QString errorText() const { return m_error.value_or(QString()); }

    Q_INVOKABLE void discard();
    Q_INVOKABLE void save();
    Q_INVOKABLE void toggleArchived();
    Q_INVOKABLE void deleteChannel();

signals:
    void storeChanged();
    void formChanged();
    void busyChanged();
    void errorChanged();

private:
    // The last value is called remove because delete is a C++ keyword.
    enum class Operation { save, archive, remove };
    void setError(std::optional<QString> error);
    void setBusy(Operation operation, bool busy);
    // The arguments are taken by value because a coroutine keeps its own copies of them across
    // suspensions, where references to a caller's locals would dangle. Both QPointers can turn
    // null during a wait and need a check after it.
    static QCoro::Task<void> run(QPointer<ChannelSettingsModel> self, QPointer<PallixStore> store,
                                 Operation operation, Room room, QString name, QString topic,
                                 QString visibility, bool archive);

    // Turns null by itself when the store is destroyed, so store() can return null without
    // setStore having been called.
    QPointer<PallixStore> m_store;
    Room m_room;
    QString m_name;
    QString m_topic;
    QString m_visibility;
    bool m_isSaving = false;
    bool m_isArchiving = false;
    bool m_isDeleting = false;
    std::optional<QString> m_error;
    // Counts the fresh starts of the form: an operation of an earlier one writes nothing here.
    quint64 m_start = 0;
};

} // namespace pallix
