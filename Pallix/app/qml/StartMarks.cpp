#include "StartMarks.h"

#include "store/Store.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSet>

#include <chrono>
#include <cstdio>
#include <utility>

namespace pallix {

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Marks the next frame that was synchronised after a mark was asked for: a frame still being drawn
// from earlier does not show what is there now. The marks move to the render thread while the
// window's thread waits for the synchronisation; the time is taken there as the frame is handed
// over, and the lines are written on the window's thread.
class FrameMarks : public QObject {
public:
    FrameMarks(QQuickWindow* window, PallixStore* store)
        : QObject(window)
        , m_window(window)
        , m_store(store) {
        connect(
            window, &QQuickWindow::beforeSynchronizing, this,
            [this] { m_synced += std::exchange(m_asked, {}); }, Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_synced.isEmpty()) {
                    return;
                }
                const qint64 at = steadyNs();
                QMetaObject::invokeMethod(
                    this, [marks = std::exchange(m_synced, {}), at] { write(marks, at); },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        if (store) {
            for (auto signal : {&PallixStore::historyStateChanged, &PallixStore::selectedRoomIDChanged,
                                &PallixStore::showsOverviewChanged}) {
                connect(store, signal, this, &FrameMarks::lookForRoom);
            }
        }
        ask(QStringLiteral("frame"));
    }

private:
    static void write(const QStringList& marks, qint64 at) {
        for (const QString& mark : marks) {
            std::printf("%s %lld\n", qPrintable(mark), static_cast<long long>(at));
        }
        std::fflush(stdout);
    }

    void ask(const QString& mark) {
        m_asked.append(mark);
        m_window->update();
    }

    void lookForRoom() {
        if (!m_store || m_store->showsOverview()) {
            return;
        }
        const std::optional<QString> roomID = m_store->selectedRoomID();
        if (!roomID || m_marked.contains(*roomID) || !m_store->loadedHistory().contains(*roomID)) {
            return;
        }
        m_marked.insert(*roomID);
        ask(QStringLiteral("room ") + *roomID);
    }

    QQuickWindow* m_window;
    QPointer<PallixStore> m_store;
    QSet<QString> m_marked;
    QStringList m_asked;  // the window's thread, and the render thread while that one waits
    QStringList m_synced; // the render thread
};

} // namespace

void installStartMarks(QQuickWindow* window, PallixStore* store) {
    if (window && qEnvironmentVariable("PALLIX_START_MARKS") == QLatin1String("1")) {
        new FrameMarks(window, store);
    }
}

} // namespace pallix
