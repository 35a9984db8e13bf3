// Every record decoder of the model, fed the same document: whole sync pages, message pages and
// single records. A decoder may only refuse with DecodingError; a record it writes back must read
// back as the same record.

#include "FuzzSupport.h"

#include "model/Call.h"
#include "model/Device.h"
#include "model/Json.h"
#include "model/Member.h"
#include "model/Message.h"
#include "model/MessagePage.h"
#include "model/Room.h"
#include "model/RoomShare.h"
#include "model/ServerInfo.h"
#include "model/SyncEvent.h"
#include "model/User.h"
#include "model/Webhook.h"

using namespace pallix;

namespace {

// Holds for a record type when toJson accepts it. The expression is only checked for validity at
// compile time and never run.
template <class T>
concept Writable = requires(const T& record) {
    toJson(record);
};

// Reads the document as one record type and, if that type can be written, takes it through encode
// and decode once more. The comparison is between records and not between texts, so unknown fields
// or another spelling in the input do no harm as long as the record survives.
template <class T> void tryDecode(const Json& document) {
    // Empty until decoding succeeds, so a record type needs no default constructor.
    std::optional<T> record;
    try {
        record = fromJson<T>(document);
    } catch (const DecodingError&) {
        return;
    }
    // Decided at compile time: for a type that is only read, the block is discarded and no encoder
    // or equality has to exist.
    if constexpr (Writable<T>) {
        const QByteArray written = encode(*record);
        std::optional<T> again;
        try {
            again.emplace(decode<T>(written));
        } catch (const DecodingError& error) {
            fuzz::fail("a written record does not read back",
                       QString::fromUtf8(written) + u'\n' + error.what());
        }
        fuzz::check(*again == *record, "a written record reads back different", QString::fromUtf8(written));
    }
}

// The fold over the comma operator runs the types from left to right on the same constant
// document. A refusal by one type stays inside tryDecode and does not stop the next.
template <class... T> void tryAll(const Json& document) {
    (tryDecode<T>(document), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parsed once and shared by all the decoders; text that is not JSON has nothing to offer them.
    Json document;
    try {
        document = parseJson(fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    tryAll<SyncResponse, SyncEvent, EventPayload, EventActor, AttachmentUpdate, MessagePage, Message,
           Attachment, MessageReaction, SearchResults, SearchHit, SavedMessagePage, CommandsResponse,
           CommandResponse, SlashCommand, RoomsResponse, Room, RoomMembership, RoomUnread, MembersResponse,
           RoomMember, UsersResponse, User, RoomSharesResponse, RoomShare, RoomSharePermissions, CallEnvelope,
           OptionalCallEnvelope, Call, CallParticipant, IceServersResponse, ServerInfo, WellKnown,
           LoginResponse, AuthSession, InvitationPreview, SocketTokenResponse, MfaSetup, MfaEnableResponse,
           GatewayDeviceResponse, DeviceBinding, DeviceBindingResponse, UploadInstructions,
           AttachmentUploadSession, ProfileImageUploadSession, IncomingWebhook, WebhooksResponse,
           WebhookSecretResponse>(document);
    return 0;
}
