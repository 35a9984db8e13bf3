/*
 * Holds the input for a new room and creates it through the store. Setters drop equal values and
 * also signal the derived properties they affect. create() passes copies of the fields to
 * runCreate, which marks the form busy, waits for the store and selects the new room, then reports
 * back if the form still exists.
 */
#include "rooms/NewRoomForm.h"

#include "client/ErrorText.h"
#include "support/Async.h"

namespace pallix {

NewRoomForm::NewRoomForm(QObject* parent)
    : QObject(parent) {}

void NewRoomForm::setStore(PallixStore* store) {
    if (m_store == store) {
        return;
    }
    m_store = store;
    emit storeChanged();
}

void NewRoomForm::setName(const QString& name) {
    if (m_name == name) {
        return;
    }
    // Read before and after the change so the signal fires only on a flip: "" to "a" emits it, "a"
    // to "ab" does not.
    const bool could = canCreate();
    m_name = name;
    emit nameChanged();
    emit previewChanged();
    if (could != canCreate()) {
        emit canCreateChanged();
    }
}

void NewRoomForm::setTopic(const QString& topic) {
    if (m_topic == topic) {
        return;
    }
    m_topic = topic;
    emit topicChanged();
}

void NewRoomForm::setVisibility(const QString& visibility) {
    // Normalized before the comparison, so two unknown values in a row count as the same public
    // choice.
    const QString choice =
        visibility == RoomVisibility::privateRoom ? QStringLiteral("private") : QStringLiteral("public");
    if (m_visibility == choice) {
        return;
    }
    m_visibility = choice;
    emit visibilityChanged();
    emit previewChanged();
}

QString NewRoomForm::previewName() const {
    const QString trimmed = m_name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("channel") : trimmed;
}

QString NewRoomForm::previewText() const {
    return m_visibility == RoomVisibility::privateRoom ? QLatin1Char('#') + previewName() : previewName();
}

void NewRoomForm::create() {
    // canCreate() is false while busy, so a second press during a creation starts nothing.
    if (!m_store || !canCreate()) {
        return;
    }
    // Not kept: Cancel closes the sheet at once, and a creation that then succeeds still opens.
    detach(runCreate(this, m_store, m_name, m_topic, m_visibility), "new room");
}

QCoro::Task<void> NewRoomForm::runCreate(QPointer<NewRoomForm> self, QPointer<PallixStore> store,
                                         QString name, QString topic, QString visibility) {
    self->setBusy(true);
    self->setError(std::nullopt);
    std::exception_ptr failure;
    std::optional<Room> created;
    try {
        created = co_await store->createChannel(name, topic, visibility);
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the check on self because selecting needs only the store, which may itself have
    // gone during the wait.
    if (created && store) {
        store->selectRoom(created->id);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setError(errorMessage(failure, createFailedText));
    } else {
        emit self->dismissRequested();
    }
    self->setBusy(false);
}

void NewRoomForm::setBusy(bool busy) {
    if (m_busy == busy) {
        return;
    }
    // Busy is part of canCreate(), so both the start and the end of a creation can flip it.
    const bool could = canCreate();
    m_busy = busy;
    emit busyChanged();
    if (could != canCreate()) {
        emit canCreateChanged();
    }
}

void NewRoomForm::setError(std::optional<QString> text) {
    if (m_error == text) {
        return;
    }
    m_error = std::move(text);
    emit errorChanged();
}

} // namespace pallix
