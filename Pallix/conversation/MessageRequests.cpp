/*
 * Switches the user's reaction on a message with one request and hands the answer back to the
 * store.
 */
#include "conversation/MessageRequests.h"

#include "client/ApiPath.h"
#include "client/ErrorText.h"
#include "client/PallixClient.h"
#include "conversation/MessageActions.h"
#include "store/Store.h"

namespace pallix {

QCoro::Task<void> toggleReaction(QPointer<PallixStore> store, QString emoji, Message message) {
    if (!store) {
        co_return;
    }
    // Read before the first co_await: if the number differs afterwards, the answer or error
    // belongs to an earlier account and is dropped.
    const qint64 generation = store->accountGeneration();
    const Message current = currentMessageCopy(store->messageList(message.room_id), message);
    PallixClient* client = store->accounts().client();
    try {
        Message updated;
        if (reactionChange(current, emoji) == ReactionChange::Remove) {
            // The emoji is a path segment of its own when removing, whereas adding sends it in the
            // body.
            const QStringList segments{QStringLiteral("messages"), current.id, QStringLiteral("reactions"), emoji};
            const QString path = apiPath(segments);
            updated = co_await client->send<Message>("DELETE", path);
        } else {
            const QStringList segments{QStringLiteral("messages"), current.id, QStringLiteral("reactions")};
            const QString path = apiPath(segments);
            nlohmann::json body{{"emoji", emoji.toStdString()}};
            updated = co_await client->post<Message>(path, std::move(body));
        }
        // The store can be destroyed while the request is suspended; the QPointer is then null and
        // has to be tested again before use.
        if (store && store->accountGeneration() == generation) {
            store->mergeMessage(updated);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (store && store->accountGeneration() == generation && !isCancellation(error)) {
            store->setLastError(errorMessage(error, QStringLiteral("The reaction could not be saved.")));
        }
    }
}

} // namespace pallix
