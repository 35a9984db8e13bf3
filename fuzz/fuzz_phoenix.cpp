// Received realtime frames through the socket's classifier, as a joined and as a joining socket.

#include "FuzzSupport.h"

#include "store/PhoenixFrame.h"

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    phoenix::FrameContext joining;
    joining.userID = QStringLiteral("u1");
    // Copied before the other fields are set, so both contexts share the user id and differ only
    // in the join state, the watched room and the pending heartbeat.
    phoenix::FrameContext joined = joining;
    joined.joined = true;
    joined.watchedRoomID = QStringLiteral("r1");
    joined.pendingHeartbeat = QStringLiteral("7");
    for (const auto& context : {joining, joined}) {
        const auto outcome = phoenix::readFrame(bytes, context);
        // Having no outcome is a valid answer for a frame.
        if (!outcome) {
            continue;
        }
        // Compares two bools, so it fails in both directions.
        fuzz::check(outcome->event.has_value() == (outcome->kind == phoenix::FrameOutcome::Kind::event),
                    "an event outcome without its event, or the other way round");
        // One direction only: an accepted join may come without a missed count.
        fuzz::check(!outcome->missed || outcome->kind == phoenix::FrameOutcome::Kind::userJoinAccepted,
                    "a missed count outside a join reply");
    }
    return 0;
}
