#pragma once

// The pages large enough to be worth the fast parser: the change feed's and a room's history.
// Each gives the records and the errors that decode<T> gives for the same bytes.

#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/SyncEvent.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace pallix {

MessagePage decodeMessagePage(const QByteArray& bytes);
SyncResponse decodeSyncPage(const QByteArray& bytes);

// A history page read in two steps: its first messages (the newest), then the rest, so that the
// rows that fit can be shown before a large page is read through. Together the steps read and
// refuse exactly what decoding the page at once does; each throws that error as it meets it.
class MessagePageReader {
public:
    explicit MessagePageReader(const QByteArray& bytes);
    ~MessagePageReader();
    MessagePageReader(const MessagePageReader&) = delete;
    MessagePageReader& operator=(const MessagePageReader&) = delete;

    // The page with its first count messages, or the whole page when it holds no more than
    // atOnceUpTo (nor count). A head with a rest is read before the rest of the page is parsed, so
    // the page's has_more and any fault after the head are known only from rest().
    MessagePage head(qsizetype count, qsizetype atOnceUpTo = 0);
    // Whether messages remain after the head.
    bool hasRest() const;
    // The messages after the head, in the page's order; the whole list when the page turned out
    // not to begin with the head (headHeld()).
    QList<Message> rest();
    // Whether the head is the start of the page's list, as read through.
    bool headHeld() const;
    // The page's has_more, once the page is read through.
    bool hasMore() const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> m_parsed;
};

} // namespace pallix
