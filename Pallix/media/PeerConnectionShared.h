#pragma once

// What the parts of a peer connection share: the reply of a webrtcbin promise and the state the
// streaming threads reach through.

#include "media/PeerConnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pallix {

struct PeerConnection::Reply {
    bool ok = false;
    bool closed = false;
    QString error;
    std::shared_ptr<GstStructure> structure;
};

struct PeerConnection::Shared {
    quint64 id = 0;
    PeerConnection* owner = nullptr; // GUI thread only
    bool playRemoteAudio = true;
    std::mutex mutex;
    std::vector<std::weak_ptr<void>> pending; // PromiseCallHolder
    // A sender's teardown and the whole pipeline's stop take locks of the same elements in
    // opposite order, so they never run at once.
    std::mutex stateChange;

    // Runs fn on the GUI thread while the connection is open.
    static void post(const std::shared_ptr<Shared>& shared, std::function<void(PeerConnection*)> fn) {
        gst::postToGui([shared, fn = std::move(fn)] {
            PeerConnection* pc = shared->owner;
            if (pc && !pc->m_closed) {
                fn(pc);
            }
        });
    }
};

} // namespace pallix
