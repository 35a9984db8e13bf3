#pragma once

// The app a view test holds for its whole run, with its settings in a folder of their own: the views
// reach the app's objects through their environment.

#include "TestKit.h"

#include "app/PallixApp.h"

#include <QTemporaryDir>

#include <memory>

namespace testkit {

class TestApp {
public:
    // False when the settings folder could not be made.
    bool start() {
        if (!m_settings.isValid()) {
            return false;
        }
        useSettingsIn(m_settings.path());
        m_app = std::make_unique<pallix::PallixApp>();
        return true;
    }
    void stop() { m_app.reset(); }

private:
    QTemporaryDir m_settings;
    std::unique_ptr<pallix::PallixApp> m_app;
};

} // namespace testkit
