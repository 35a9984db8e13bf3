/*
 * Holds an editable copy of a room's name, topic and visibility beside the stored room, and saves,
 * archives or deletes that room through the store. setRoom fills the form and gives it a new start
 * number; the setters change only the copy until save hands it over. The three operations share
 * one coroutine, run, which compares the start number after its wait and drops its outcome if the
 * form has been filled again since. formChanged covers the texts as well as what is derived from
 * them, so setBusy emits it too.
 */
#include "rooms/ChannelSettingsModel.h"

#include "client/ErrorText.h"
#include "rooms/RoomDetailsText.h"
#include "support/Async.h"
#include "support/Cancellation.h"

namespace pallix {

ChannelSettingsModel::ChannelSettingsModel(QObject* parent)
    : QObject(parent) {}

void ChannelSettingsModel::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    emit storeChanged();
}

void ChannelSettingsModel::setRoomID(const QString& roomID) {
    if (!m_store) {
        return;
    }
    // A room the store does not know leaves the current form untouched.
    if (const std::optional<Room> room = m_store->room(roomID)) {
        setRoom(*room);
    }
}

void ChannelSettingsModel::setRoom(const Room& room) {
    // A fresh start from the stored room: nothing of the earlier form stays, not even a running
    // operation's flag or its error line.
    ++m_start;
    // The stored room is the baseline for hasChanges and discard; an absent name or topic is
    // edited as empty text.
    m_room = room;
    m_name = room.name.value_or(QString());
    m_topic = room.topic.value_or(QString());
    m_visibility = room.visibility;
    // Read before the flags are cleared, so that busyChanged is emitted only if an operation was
    // actually running.
    const bool wasBusy = isBusy();
    m_isSaving = m_isArchiving = m_isDeleting = false;
    if (wasBusy) {
        emit busyChanged();
    }
    setError(std::nullopt);
    emit formChanged();
}

void ChannelSettingsModel::setName(const QString& name) {
    // Typing and pasting alike: past the limit the text is cut at once.
    const QString limited = truncateGraphemes(name, nameLimit);
    // The second condition matters at the limit: typing one more character gives a cut text equal
    // to m_name, yet the input field holds the longer one. formChanged must still go out so that
    // the field takes the cut text back.
    if (m_name == limited && limited == name) {
        return;
    }
    m_name = limited;
    emit formChanged();
}

void ChannelSettingsModel::setTopic(const QString& topic) {
    const QString limited = truncateGraphemes(topic, topicLimit);
    // Same rule as for the name: text that was cut is announced even if the stored topic stays the
    // same.
    if (m_topic == limited && limited == topic) {
        return;
    }
    m_topic = limited;
    emit formChanged();
}

void ChannelSettingsModel::setVisibility(const QString& visibility) {
    if (m_visibility == visibility) {
        return;
    }
    m_visibility = visibility;
    emit formChanged();
}

int ChannelSettingsModel::nameLength() const {
    // Counted in graphemes, the unit the limit is applied in, so an accented letter built from two
    // code points counts as one.
    return graphemeCount(m_name);
}

int ChannelSettingsModel::topicLength() const {
    return graphemeCount(m_topic);
}

QString ChannelSettingsModel::addressLine() const {
    // A room without a slug shows the name being typed, so this line follows the edit.
    return QLatin1Char('#') + (m_room.slug ? *m_room.slug : m_name.trimmed());
}

QString ChannelSettingsModel::visibilityLabel() const {
    return m_visibility == RoomVisibility::publicRoom ? publicLabel : privateLabel;
}

bool ChannelSettingsModel::hasChanges() const {
    // Space around the text is no change, nor is another encoding of the same characters.
    return !sameText(m_name.trimmed(), m_room.name.value_or(QString())) ||
           !sameText(m_topic.trimmed(), m_room.topic.value_or(QString())) ||
           m_visibility != m_room.visibility;
}

QString ChannelSettingsModel::deleteTitle() const {
    // Uses the stored title where there is no slug, not the edited name, so the question names the
    // channel as it is and not as it might be saved.
    return QStringLiteral("Delete #") + (m_room.slug ? *m_room.slug : m_room.displayTitle()) +
           QLatin1Char('?');
}

void ChannelSettingsModel::setError(std::optional<QString> error) {
    if (m_error == error) {
        return;
    }
    m_error = std::move(error);
    emit errorChanged();
}

void ChannelSettingsModel::setBusy(Operation operation, bool busy) {
    switch (operation) {
    case Operation::save:
        m_isSaving = busy;
        break;
    case Operation::archive:
        m_isArchiving = busy;
        break;
    case Operation::remove:
        m_isDeleting = busy;
        break;
    }
    emit busyChanged();
    emit formChanged(); // canSave
}

// Returns to the stored room without touching m_start or the busy flags, so a running operation
// still reports its end to this form.
void ChannelSettingsModel::discard() {
    m_name = m_room.name.value_or(QString());
    m_topic = m_room.topic.value_or(QString());
    m_visibility = m_room.visibility;
    setError(std::nullopt);
    emit formChanged();
}

void ChannelSettingsModel::save() {
    // canSave depends on the busy state and the form; the store is checked separately because it
    // can be gone while the form remains.
    if (!canSave() || !m_store) {
        return;
    }
    detach(run(QPointer<ChannelSettingsModel>(this), m_store, Operation::save, m_room, m_name.trimmed(),
               m_topic, m_visibility, false),
           "channel save");
}

void ChannelSettingsModel::toggleArchived() {
    if (isBusy() || !m_store) {
        return;
    }
    // The direction is fixed now: archive an open channel, reopen an archived one.
    detach(run(QPointer<ChannelSettingsModel>(this), m_store, Operation::archive, m_room, {}, {}, {},
               !isArchived()),
           "channel archive");
}

void ChannelSettingsModel::deleteChannel() {
    if (isBusy() || !m_store) {
        return;
    }
    detach(run(QPointer<ChannelSettingsModel>(this), m_store, Operation::remove, m_room, {}, {}, {}, false),
           "channel delete");
}

// Everything the operation needs arrives by value, so edits or another setRoom during the wait
// cannot alter what is sent. Each operation uses only its own arguments: archive reads the room
// and the flag, remove the room alone.
QCoro::Task<void> ChannelSettingsModel::run(QPointer<ChannelSettingsModel> self, QPointer<PallixStore> store,
                                            Operation operation, Room room, QString name, QString topic,
                                            QString visibility, bool archive) {
    self->setBusy(operation, true);
    self->setError(std::nullopt);
    // Remembered before the first wait. If setRoom runs meanwhile, say from 4 to 5, the comparison
    // below fails and this run ends quietly.
    const quint64 start = self->m_start;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        switch (operation) {
        case Operation::save:
            co_await store->updateRoom(room, name, topic, visibility);
            break;
        case Operation::archive:
            co_await store->setArchived(archive, room);
            break;
        case Operation::remove:
            co_await store->deleteRoom(room);
            break;
        }
    } catch (const CancellationError&) {
        // A cancelled operation is no failure: no error line appears, but the busy flag is still
        // cleared below.
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a new start the flags and the error line belong to the new form. setRoom has already
    // cleared them, and clearing again could end the busy state of an operation started since.
    if (!self || self->m_start != start) {
        co_return;
    }
    if (failure && !cancelled) {
        // The text for the operation at hand, passed to errorMessage as the fallback beside the
        // failure itself.
        const QString fallback = operation == Operation::save      ? saveFailedText
                                 : operation == Operation::archive ? archiveFailedText
                                                                   : deleteFailedText;
        self->setError(errorMessage(failure, fallback));
    }
    self->setBusy(operation, false);
}

} // namespace pallix
