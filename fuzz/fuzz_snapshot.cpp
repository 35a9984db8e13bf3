// The snapshot's plain text: what opening a snapshot file yields, read as the saved conversations.
// A snapshot that reads is written again and must read back equal.

#include "FuzzSupport.h"

#include "accounts/CachedConversationState.h"

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CachedConversationState state;
    try {
        state = decode<CachedConversationState>(fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    const QByteArray written = encode(state);
    CachedConversationState again;
    try {
        again = decode<CachedConversationState>(written);
    } catch (const DecodingError& error) {
        fuzz::fail("a written snapshot does not read", QString::fromUtf8(error.what()));
    }
    fuzz::check(again == state, "a written snapshot reads back different",
                QString::fromUtf8(written.left(4000)));
    return 0;
}
