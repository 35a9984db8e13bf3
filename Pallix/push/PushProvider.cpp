/*
 * Implements the in-process push provider, which holds a device token from construction on and
 * announces it through the event loop at each registration request.
 */
#include "push/PushProvider.h"

#include <QTimer>

#include <openssl/rand.h>

namespace pallix {

LoopbackPushProvider::LoopbackPushProvider(QByteArray token, QObject* parent)
    : PushProvider(parent)
    , m_token(std::move(token)) {
    if (m_token.isEmpty()) {
        m_token = QByteArray(32, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(m_token.data()), int(m_token.size()));
    }
}

void LoopbackPushProvider::registerForRemoteNotifications() {
    // Counts repeated requests too, each of which announces the token again.
    ++m_registrations;
    // Delivered later, as the system does.
    QTimer::singleShot(0, this, [this]() { emit deviceTokenReceived(m_token); });
}

} // namespace pallix
