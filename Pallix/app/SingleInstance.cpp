/*
 * Decides over D-Bus which process serves activations and links, and carries them from a later
 * process to the first. claim() comes first and fixes the role; in a primary, the adaptor turns
 * incoming bus calls into the owner's signals, while a secondary uses forward() to make those
 * calls. The role is also what tells the destructor whether there is anything to give back.
 */
#include "app/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace pallix {

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // Being a child of the owner does two things: Qt exports the adaptor's slots when the owner is
    // registered on the bus, and deletes the adaptor with the owner.
    explicit ApplicationAdaptor(SingleInstance* owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner) {}

public slots:
    void Activate(const QVariantMap& platformData) {
        Q_UNUSED(platformData);
        emit m_owner->activationRequested();
    }
    void Open(const QStringList& uris, const QVariantMap& platformData) {
        Q_UNUSED(platformData);
        // Activation is signalled before the links, so with directly connected slots the receiver
        // handles the activation first. An empty list ends here and acts like Activate.
        emit m_owner->activationRequested();
        if (!uris.isEmpty()) {
            emit m_owner->linksReceived(uris);
        }
    }
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData) {
        Q_UNUSED(name);
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        emit m_owner->activationRequested();
    }

private:
    SingleInstance* m_owner;
};

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // Only a primary registered the name and the object; the other roles have nothing to undo.
    if (m_role == Role::primary) {
        m_bus.unregisterObject(QLatin1String(objectPath));
        m_bus.unregisterService(QLatin1String(serviceName));
    }
}

SingleInstance::Role SingleInstance::claim() {
    if (!m_bus.isConnected() || !m_bus.interface()) {
        m_role = Role::standalone;
        return m_role;
    }
    // Without queueing, a taken name is answered at once instead of leaving this process waiting
    // in line for it, and without replacement a later process cannot take the name over.
    const auto reply = m_bus.interface()->registerService(QLatin1String(serviceName),
                                                          QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        new ApplicationAdaptor(this);
        m_bus.registerObject(QLatin1String(objectPath), this);
        m_role = Role::primary;
    } else if (reply.isValid()) {
        // The bus answered, but with something other than a registration: the name belongs to
        // another process.
        m_role = Role::secondary;
    } else {
        // The request itself failed, so nothing is known about another process and this one runs
        // alone.
        m_role = Role::standalone;
    }
    return m_role;
}

bool SingleInstance::forward(const QStringList& links, int timeoutMs) {
    QDBusMessage call;
    if (links.isEmpty()) {
        call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                              QLatin1String(interfaceName), QStringLiteral("Activate"));
        // Activate takes one argument, the platform data, which is sent as an empty map; Open
        // below takes the links first and then the same map.
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                              QLatin1String(interfaceName), QStringLiteral("Open"));
        call << links << QVariantMap();
    }
    // The second process has nothing else to do; it waits for the hand-over and then exits.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, timeoutMs);
    // An error reply or a timeout gives false; a method without a result still sends an empty
    // reply, which counts as success.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace pallix

#include "SingleInstance.moc"
