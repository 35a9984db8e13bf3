#pragma once

// The JSON inside a call's "signal" events and the per-peer queue that runs one peer's negotiation
// steps in order.

#include "media/WebRtcTypes.h"

#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace pallix {

namespace SignalKind {
inline constexpr QLatin1String offer("offer");
inline constexpr QLatin1String answer("answer");
inline constexpr QLatin1String ice("ice");
} // namespace SignalKind

// Descriptions larger than this are refused before anything parses them.
inline constexpr qsizetype kMaxSdpBytes = 64 * 1024;

// {"type": ..., "sdp": ...}
nlohmann::json sessionDescriptionPayload(const SessionDescription& description);
// Reads a description object; only "offer" and "answer" are accepted, and when expectedKind is
// given the type must equal it (an "offer" signal carries an offer). Oversized or unparsable SDP
// gives nothing.
std::optional<SessionDescription> parseSessionDescription(const nlohmann::json& object,
                                                          std::optional<QString> expectedKind = std::nullopt);

// The whole "ice" payload: {"candidate": {"candidate", "sdpMid" (null when absent), "sdpMLineIndex"}}.
nlohmann::json iceCandidatePayload(const IceCandidate& candidate);
// Reads the nested form, else the flat one. The m-line index must be a whole number from 0 to
// 255 (a missing one counts as 0); anything else drops the candidate.
std::optional<IceCandidate> parseIceCandidate(const nlohmann::json& payload);

// The wait before rejoin attempt n: 1, 2, 4, 8, 15 s for attempts 0..4; below 0 counts as 0, above
// 4 as 4 (the call channel's own reconnect table).
std::chrono::seconds rejoinDelay(int attempt);

// One remote user's negotiation steps, strictly one after another. Abandoning the queue (a new
// generation) means nothing still waiting in it will run; a step already running finishes.
class SerialSignalQueue {
public:
    using Operation = std::function<QCoro::Task<void>()>;

    SerialSignalQueue() = default;
    ~SerialSignalQueue();
    SerialSignalQueue(const SerialSignalQueue&) = delete;
    SerialSignalQueue& operator=(const SerialSignalQueue&) = delete;

    void enqueue(Operation operation);
    void abandon();
    int generation() const { return m_state->generation; }
    int waiting() const { return int(m_state->ops.size()); }
    bool isRunning() const { return m_state->running; }

private:
    struct State;
    static void pump(std::shared_ptr<State> state);
    static QCoro::Task<void> run(std::shared_ptr<State> state, Operation operation, int generation);

    struct State {
        std::deque<std::pair<Operation, int>> ops;
        bool running = false;
        int generation = 0;
        bool gone = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace pallix
