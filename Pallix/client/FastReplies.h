#pragma once

// Replies that may be large pages, read by the fast parser: ask for these types where a page of
// the change feed or of a room's history comes. They read and refuse what the plain types do.

#include "client/Decode.h"
#include "model/FastPages.h"

namespace pallix {

struct SyncPageReply {
    SyncResponse page;
};
struct MessagePageReply {
    MessagePage page;
};

template <> struct ReplyDecoder<SyncPageReply> {
    static SyncPageReply decode(const QByteArray& body) { return {decodeSyncPage(body)}; }
};
template <> struct ReplyDecoder<MessagePageReply> {
    static MessagePageReply decode(const QByteArray& body) { return {decodeMessagePage(body)}; }
};

} // namespace pallix
