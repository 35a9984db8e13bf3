#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pallix {

// Keeps the screen from idling while a meeting runs.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void begin(const QString& reason) = 0;
    virtual void end() = 0;
};

// The desktop's screen-saver inhibition over the session bus (org.freedesktop.ScreenSaver
// Inhibit/UnInhibit). Every call is asynchronous; without such a service nothing happens.
class ScreenSaverKeepAwake final : public QObject, public KeepAwake {
    Q_OBJECT
public:
    explicit ScreenSaverKeepAwake(QString service = QStringLiteral("org.freedesktop.ScreenSaver"),
                                  QObject* parent = nullptr);
    ~ScreenSaverKeepAwake() override;

    void begin(const QString& reason) override;
    void end() override;
    bool isActive() const { return m_active; }

private:
    struct Request;
    QString m_service;
    bool m_active = false;
    std::shared_ptr<Request> m_request;
};

// Texts that meeting views show and screen readers read, one announcement at a time.
class CallAnnouncer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY announced FINAL)
public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void announce(const QString& text);

signals:
    void announced(const QString& text);

private:
    QString m_text;
};

} // namespace pallix
