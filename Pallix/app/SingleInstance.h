#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pallix {

// One running Pallix per session: the first process owns the bus name "pallix.ferno.app.Pallix"
// and serves org.freedesktop.Application there; a later start hands its links (or a plain
// activation) to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, secondary, standalone };

    static constexpr const char* serviceName = "pallix.ferno.app.Pallix";
    static constexpr const char* objectPath = "/pallix/ferno/app/Pallix";
    static constexpr const char* interfaceName = "org.freedesktop.Application";

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the bus name. primary: this process serves links; secondary: another one runs;
    // standalone: there is no session bus, so this process runs on its own.
    Role claim();
    Role role() const { return m_role; }

    // From a secondary start: hands the links to the running process, or asks it to come to the
    // front when there are none. True when the running process took them.
    bool forward(const QStringList& links, int timeoutMs = 5000);

signals:
    void linksReceived(const QStringList& links);
    void activationRequested();

private:
    friend class ApplicationAdaptor;
    QDBusConnection m_bus;
    Role m_role = Role::standalone;
};

} // namespace pallix
