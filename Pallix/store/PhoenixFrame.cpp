/*
 * Translates between the bytes on the realtime websocket and what the socket acts on, using
 * five-element JSON arrays: join reference, message reference, topic, event, payload. The builders
 * at the end write such arrays, and readFrame() sorts a received one into an outcome with the help
 * of a FrameContext supplied by the caller. Nothing is kept between calls, so the context must be
 * current for each frame. The references and topics the builders write are the ones readFrame()
 * looks for in the replies.
 */
#include "store/PhoenixFrame.h"

#include "store/StoreLog.h"

namespace pallix::phoenix {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// An indent of -1 gives one line without extra white space. The replace handler keeps dump() from
// throwing over text encoding.
QByteArray dump(const Json& frame) {
    // Invalid UTF-8 cannot occur here: every text comes from a QString.
    const std::string text = frame.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The value must be a string, otherwise get() throws; callers test is_string() first.
QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

bool isLoss(const QString& event) {
    return event == QLatin1String("phx_error") || event == QLatin1String("phx_close");
}

} // namespace

QString userTopic(const QString& userID) {
    return QStringLiteral("user:") + userID;
}
QString roomTopic(const QString& roomID) {
    return QStringLiteral("room:") + roomID;
}

// The order of the tests matters: channel losses come first and count even before the join, then
// replies, and last the events, which need a joined user channel.
std::optional<FrameOutcome> readFrame(const QByteArray& bytes, const FrameContext& context) {
    using Kind = FrameOutcome::Kind;
    Json frame;
    // A frame that cannot be read is dropped, but never silently: its contents stay out of the log.
    try {
        frame = parseJson(bytes);
    } catch (const DecodingError&) {
        qCWarning(lcStore, "Dropped a realtime frame that is not JSON (%lld bytes)", qlonglong(bytes.size()));
        return std::nullopt;
    }
    // Only topic and event must be strings here. The two references may be null, so the branches
    // that read them check them on their own.
    if (!frame.is_array() || frame.size() != 5 || !frame[3].is_string() || !frame[2].is_string()) {
        qCWarning(lcStore, "Dropped a realtime frame that is not a channel message (%lld bytes)",
                  qlonglong(bytes.size()));
        return std::nullopt;
    }
    const QString topic = text(frame[2]);
    const QString event = text(frame[3]);
    const Json& payload = frame[4];
    const QString user = userTopic(context.userID);
    // Without a watched room this is the bare "room:", which equals no topic that carries a room
    // id.
    const QString watched = roomTopic(context.watchedRoomID.value_or(QString()));

    if (topic.startsWith(QLatin1String("room:")) && isLoss(event)) {
        // The loss of a channel other than the watched one, such as a late close of the room just
        // left, changes nothing for the socket.
        if (topic == watched) {
            return FrameOutcome{Kind::roomChannelLost, {}, {}};
        }
        return std::nullopt;
    }
    if (topic == user && isLoss(event)) {
        return FrameOutcome{Kind::userChannelLost, {}, {}};
    }

    if (event == QLatin1String("phx_reply") && payload.is_object()) {
        const auto status = payload.find("status");
        const bool ok = status != payload.end() && status->is_string() && status->get<std::string>() == "ok";
        if (topic == QLatin1String("phoenix")) {
            // Only the reply to the outstanding heartbeat counts. If "5" is pending, a late answer
            // to "4" is ignored and "5" stays unanswered.
            if (frame[1].is_string() && context.pendingHeartbeat &&
                text(frame[1]) == *context.pendingHeartbeat && ok) {
                return FrameOutcome{Kind::heartbeatAcknowledged, {}, {}};
            }
            return std::nullopt;
        }
        if (topic.startsWith(QLatin1String("room:"))) {
            if (topic == watched && ok) {
                return FrameOutcome{Kind::roomJoined, {}, {}};
            }
            return std::nullopt;
        }
        if (topic == user) {
            // userJoin() uses "1" for both references and the socket numbers its other frames from
            // 2, so this pair singles out the answer to the join from other replies on the user's
            // topic.
            if (!(frame[0].is_string() && frame[0].get<std::string>() == "1" && frame[1].is_string() &&
                  frame[1].get<std::string>() == "1")) {
                return std::nullopt;
            }
            if (!ok) {
                return FrameOutcome{Kind::userJoinRefused, {}, {}};
            }
            // Stays empty when the reply has no count or one that is not an integer; the join is
            // accepted all the same.
            std::optional<qint64> missed;
            const auto response = payload.find("response");
            if (response != payload.end() && response->is_object()) {
                const auto count = response->find("missed");
                if (count != response->end() && count->is_number_integer()) {
                    missed = count->get<qint64>();
                }
            }
            return FrameOutcome{Kind::userJoinAccepted, missed, {}};
        }
        return std::nullopt;
    }

    // Events count only once the user channel is joined; earlier ones are dropped, not queued.
    if (!context.joined || event != QLatin1String("event") || !payload.is_object()) {
        return std::nullopt;
    }
    // Typing notices are the only events taken from a room's topic, and only from the watched
    // room. With room 7 watched, "typing.started" on "room:7" passes, while other event types on
    // that topic are dropped. The user's own topic has no such limit.
    const bool typingOfWatchedRoom =
        topic.startsWith(QLatin1String("room:")) && topic == watched && !payload.empty() &&
        payload.contains("type") && payload["type"].is_string() &&
        (payload["type"] == "typing.started" || payload["type"] == "typing.stopped");
    if (!typingOfWatchedRoom && topic != user) {
        return std::nullopt;
    }
    try {
        return FrameOutcome{Kind::event, {}, fromJson<SyncEvent>(payload)};
    } catch (const DecodingError& error) {
        const auto type = payload.find("type");
        // The type comes from the other side and may have any length, so the log gets at most 80
        // characters of it.
        const QString typeText =
            type != payload.end() && type->is_string() ? text(*type).left(80) : QStringLiteral("?");
        qCWarning(lcStore, "Dropped a realtime event that does not decode (type %s): %s",
                  qPrintable(typeText), error.what());
        return std::nullopt;
    }
}

// For user 7 and position 42 this gives ["1","1","user:7","phx_join",{"since":42}].
QByteArray userJoin(const QString& userID, qint64 since) {
    return dump(Json::array({"1", "1", utf8(userTopic(userID)), "phx_join", Json{{"since", since}}}));
}

// The join reference and the message reference are the same, as in userJoin().
QByteArray roomJoin(const QString& ref, const QString& roomID) {
    return dump(Json::array({utf8(ref), utf8(ref), utf8(roomTopic(roomID)), "phx_join", Json::object()}));
}

QByteArray roomLeave(const QString& ref, const QString& roomID) {
    return dump(Json::array({"", utf8(ref), utf8(roomTopic(roomID)), "phx_leave", Json::object()}));
}

QByteArray typing(const QString& ref, const QString& roomID, bool isTyping) {
    return dump(Json::array({"", utf8(ref), utf8(roomTopic(roomID)), "typing", Json{{"typing", isTyping}}}));
}

// Goes to the "phoenix" topic rather than a channel, hence the null join reference; readFrame()
// expects the reply on that same topic.
QByteArray heartbeat(const QString& ref) {
    return dump(Json::array({nullptr, utf8(ref), "phoenix", "heartbeat", Json::object()}));
}

} // namespace pallix::phoenix
