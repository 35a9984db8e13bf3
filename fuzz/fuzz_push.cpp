// Notification payloads: the user info of a delivered notification (JSON as it arrives), its routing
// dictionary and call kind, and the stored preview-key binding.

#include "FuzzSupport.h"

#include "model/PushDestination.h"
#include "push/PushCallKind.h"
#include "push/PushPreview.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Text that is not JSON gives a null document, which is no object either, so one test covers
    // both; an array is passed over too.
    if (document.isObject()) {
        const QVariantMap userInfo = document.object().toVariantMap();
        const auto routing = routingDictionary(userInfo);
        // The optional goes in as it is, so the empty case is exercised as well.
        pushCallType(routing);
        // Each payload is read twice, as a notification opened without an action and with the
        // "answer" action.
        for (const auto& action :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("answer"))}) {
            const PushDestination destination = PushDestination::fromUserInfo(userInfo, action);
            fuzz::check(destination.callAction == action, "the call action is not the one given");
            // Only the empty case is fixed: with a routing dictionary the fields may still be
            // unset.
            if (!routing) {
                fuzz::check(!destination.roomID && !destination.messageID && !destination.callID &&
                                !destination.accountHint,
                            "a destination without a routing dictionary");
            }
        }
    }

    // Runs on the raw bytes whatever the JSON branch made of them. Bytes that are no binding are
    // passed over.
    if (const auto binding = PushPreview::decode(bytes)) {
        const auto again = PushPreview::decode(PushPreview::encode(*binding));
        fuzz::check(again && *again == *binding, "a written binding reads back different");
    }
    return 0;
}
