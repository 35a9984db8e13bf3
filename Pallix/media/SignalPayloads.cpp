/*
 * Turns session descriptions and ICE candidates into signalling JSON and back, and runs
 * negotiation steps one at a time. The parsers check type, size and range before they build a
 * result, and refuse bad fields by returning nothing. In the queue, enqueue() stores a step with
 * the current generation, pump() starts the next one when none is running, and run() awaits it and
 * pumps again. The queue's state is shared with the running step, so it can outlive the queue
 * object; it has no lock, so one thread must do all of this.
 */
#include "media/SignalPayloads.h"

#include "support/Async.h"

#include <cmath>

namespace pallix {

namespace {

// get() throws on anything but a string, so callers check is_string() first.
QString text(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

nlohmann::json sessionDescriptionPayload(const SessionDescription& description) {
    return nlohmann::json{{"type", SessionDescription::typeName(description.type).toStdString()},
                          {"sdp", description.sdp.toStdString()}};
}

std::optional<SessionDescription> parseSessionDescription(const nlohmann::json& object,
                                                          std::optional<QString> expectedKind) {
    if (!object.is_object() || object.empty()) {
        return std::nullopt;
    }
    const auto type = object.find("type");
    const auto sdp = object.find("sdp");
    if (type == object.end() || !type->is_string() || sdp == object.end() || !sdp->is_string()) {
        return std::nullopt;
    }
    // Only what a peer may send us; never a rollback or a provisional answer from outside.
    const QString typeName = text(*type);
    if (typeName != SignalKind::offer && typeName != SignalKind::answer) {
        return std::nullopt;
    }
    if (expectedKind && *expectedKind != typeName) {
        return std::nullopt;
    }
    // Measured on the raw UTF-8 bytes, before the text is converted or scanned. Exactly 65536
    // bytes still pass.
    if (qsizetype(sdp->get_ref<const std::string&>().size()) > kMaxSdpBytes) {
        return std::nullopt;
    }
    SessionDescription description;
    // Never empty here: only "offer" and "answer" got past the check above, and typeFromName()
    // knows both.
    description.type = *SessionDescription::typeFromName(typeName);
    description.sdp = text(*sdp);
    if (!description.sdp.startsWith(QLatin1String("v=0")) || sdp::media(description.sdp).isEmpty()) {
        return std::nullopt;
    }
    return description;
}

nlohmann::json iceCandidatePayload(const IceCandidate& candidate) {
    nlohmann::json inner{
        {"candidate", candidate.candidate.toStdString()},
        {"sdpMid", candidate.sdpMid ? nlohmann::json(candidate.sdpMid->toStdString()) : nlohmann::json()},
        {"sdpMLineIndex", candidate.sdpMLineIndex}};
    return nlohmann::json{{"candidate", std::move(inner)}};
}

std::optional<IceCandidate> parseIceCandidate(const nlohmann::json& payload) {
    if (!payload.is_object()) {
        return std::nullopt;
    }
    const auto outer = payload.find("candidate");
    if (outer == payload.end()) {
        return std::nullopt;
    }
    // The object that holds sdpMid and sdpMLineIndex: the inner one in the nested form, the
    // payload itself in the flat form, where "candidate" is the line's text.
    const nlohmann::json* fields = nullptr;
    QString line;
    if (outer->is_object()) {
        const auto inner = outer->find("candidate");
        if (inner == outer->end() || !inner->is_string()) {
            return std::nullopt;
        }
        line = text(*inner);
        fields = &*outer;
    } else if (outer->is_string()) {
        line = text(*outer);
        fields = &payload;
    } else {
        return std::nullopt;
    }
    if (line.isEmpty() || line.size() > 1024) {
        return std::nullopt;
    }
    IceCandidate candidate;
    candidate.candidate = line;
    // A null, empty or non-string mid counts as absent, so the null written by
    // iceCandidatePayload() reads back as no mid.
    if (const auto mid = fields->find("sdpMid");
        mid != fields->end() && mid->is_string() && !mid->get_ref<const std::string&>().empty()) {
        candidate.sdpMid = text(*mid);
    }
    // A missing index keeps the default, but an explicit null is not a number and drops the
    // candidate.
    if (const auto index = fields->find("sdpMLineIndex"); index != fields->end()) {
        if (!index->is_number()) {
            return std::nullopt;
        }
        // Read as a double so that range and wholeness are checked before the conversion to int:
        // 1.0 becomes 1, 1.5 and 1e20 are refused.
        const double value = index->get<double>();
        // A bogus index would address some other m-line; no real description has 256 of them.
        if (!std::isfinite(value) || value < 0 || value > 255 || std::floor(value) != value) {
            return std::nullopt;
        }
        candidate.sdpMLineIndex = int(value);
    }
    return candidate;
}

std::chrono::seconds rejoinDelay(int attempt) {
    static constexpr int table[] = {1, 2, 4, 8, 15};
    return std::chrono::seconds(table[std::clamp(attempt, 0, 4)]);
}

SerialSignalQueue::~SerialSignalQueue() {
    // Releasing a queue does not stop a running step, but nothing waiting starts any more.
    m_state->ops.clear();
    // A running step still holds the state; when it ends, this flag keeps its pump() from starting
    // anything.
    m_state->gone = true;
}

void SerialSignalQueue::enqueue(Operation operation) {
    m_state->ops.emplace_back(std::move(operation), m_state->generation);
    pump(m_state);
}

// The new generation also lets a step that is already running find out, through generation(), that
// it was abandoned. running stays set, so steps added now still wait for that one to finish.
void SerialSignalQueue::abandon() {
    m_state->ops.clear();
    ++m_state->generation;
}

void SerialSignalQueue::pump(std::shared_ptr<State> state) {
    while (!state->running && !state->ops.empty() && !state->gone) {
        auto [operation, generation] = std::move(state->ops.front());
        state->ops.pop_front();
        if (generation != state->generation) {
            continue;
        }
        // Set before run() is called, because a step that never suspends finishes inside that call
        // and clears the flag itself. Set afterwards, it would stay true and the queue would
        // stall.
        state->running = true;
        detach(run(state, std::move(operation), generation), "signal step");
    }
}

// state and operation are taken by value so that they live in the coroutine frame: the operation's
// captures must last until its task is done, and the queue may be gone by then.
QCoro::Task<void> SerialSignalQueue::run(std::shared_ptr<State> state, Operation operation, int generation) {
    try {
        if (generation == state->generation && !state->gone) {
            co_await operation();
        }
    } catch (...) {
        // Reported and swallowed, so that a failed step still reaches the lines below and the next
        // one gets its turn.
        reportDetachedError("signal step", std::current_exception());
    }
    // Must come before pump(), which does nothing while a step is marked as running.
    state->running = false;
    pump(state);
}

} // namespace pallix
