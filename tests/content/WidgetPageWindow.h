#pragma once

// A web widget's page shown in a window of its own, as a room shows it, and scripts run in the
// page that holds the widget's frame.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <memory>

namespace contenttest {

class WidgetPageWindow {
public:
    // waitForGuard: the page is made only once the widget guard is there, as the app makes it.
    WidgetPageWindow(QQmlEngine& engine, bool waitForGuard);
    ~WidgetPageWindow();

    // Null, with errorString() saying why, when the window could not be made.
    QObject* window() const { return m_window.get(); }
    QString errorString() const { return m_error; }
    // The widget's content item and its web view.
    QObject* content() const;
    QObject* view() const;

    void setPage(const QString& html);
    // Whether the web view finished loading within the wait's limit.
    bool waitLoaded() const;
    // The result of a script run in the outer page, once it has come back.
    QVariant evaluate(const QString& script) const;

private:
    QQmlEngine& m_engine;
    std::unique_ptr<QObject> m_window;
    QString m_error;
};

} // namespace contenttest
