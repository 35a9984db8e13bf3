#pragma once

// The one-time set-up of the tests that run media sessions: settings in a folder of the test's own,
// and media from test sources with every ICE candidate on 127.0.0.1.

#include "TestKit.h"

#include "media/MediaFactory.h"

#include <QTemporaryDir>

namespace testkit {

inline void useLoopbackTestMedia() {
    auto& factory = pallix::PeerConnectionFactory::shared();
    factory.setUseTestSources(true);
    factory.setLocalAddresses({QStringLiteral("127.0.0.1")});
}

class MediaTestSettings {
public:
    // False when the settings folder could not be made.
    bool start() {
        if (!m_settings.isValid()) {
            return false;
        }
        useSettingsIn(m_settings.path());
        useLoopbackTestMedia();
        return true;
    }

private:
    QTemporaryDir m_settings;
};

} // namespace testkit
