#pragma once

// The people sheets share one search of the Space's people and one way of opening a direct
// conversation with the person picked.

#include "client/PallixClient.h"
#include "model/User.h"
#include "store/Store.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace pallix {

// One search at a time, keyed by what the sheet shows: a new key cancels the run before it, and a
// cancelled run calls none of its handlers. Each run waits out the typing delay before it asks, so
// quick typing sends one request.
class PeopleSearch {
public:
    static constexpr qint64 delayMs = 200;

    struct Request {
        PallixClient* client = nullptr;
        Clock* clock = nullptr;
        std::optional<QString> text; // the "q" sent; none sends no "q"
        QString fallback;            // the failure text when the Space gives no message
    };
    struct Handlers {
        std::function<void()> asking; // the delay is over and the request goes out
        std::function<void(QList<User>)> found;
        std::function<void(QString)> failed;
    };

    // False, starting nothing, when the last run had the same key and was not cancelled.
    bool run(const QString& key, Request request, Handlers handlers);
    void cancel() { m_task.cancel(); }

private:
    static QCoro::Task<void> search(Request request, Handlers handlers, CancelToken token);

    KeyedTask<QString> m_task;
};

// Opens the direct conversation with a person, or starts one; the store selects it. A failure gives
// the text to show (the Space's message, else the fallback); a cancelled opening, as by an account
// switch, neither opened nor failed.
struct OpenedConversation {
    bool opened = false;
    std::optional<QString> error;
};
QCoro::Task<OpenedConversation> openConversationWith(QPointer<PallixStore> store, User user,
                                                     QString fallback);

} // namespace pallix
