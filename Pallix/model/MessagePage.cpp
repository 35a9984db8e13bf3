#include "model/MessagePage.h"

namespace pallix {

namespace {

constexpr auto kPageFields = std::tuple{
    json::field("messages", &MessagePage::messages),
    json::field("has_more", &MessagePage::has_more),
};

constexpr auto kHitFields = std::tuple{
    json::field("message", &SearchHit::message),
    json::field("room", &SearchHit::room),
};

constexpr auto kResultsFields = std::tuple{
    json::field("data", &SearchResults::data),
    json::field("next_cursor", &SearchResults::next_cursor),
    json::field("has_more", &SearchResults::has_more),
};

constexpr auto kSavedFields = std::tuple{
    json::field("data", &SavedMessagePage::data),
    json::field("next_cursor", &SavedMessagePage::next_cursor),
    json::field("has_more", &SavedMessagePage::has_more),
};

constexpr auto kCommandFields = std::tuple{
    json::field("name", &SlashCommand::name),
    json::field("description", &SlashCommand::description),
    json::field("arguments", &SlashCommand::arguments),
};

constexpr auto kCommandsFields = std::tuple{json::field("commands", &CommandsResponse::commands)};

} // namespace

template <> MessagePage fromJson<MessagePage>(const Json& value) {
    return json::decodeRecord<MessagePage>(value, kPageFields);
}
template <> SearchHit fromJson<SearchHit>(const Json& value) {
    return json::decodeRecord<SearchHit>(value, kHitFields);
}
template <> SearchResults fromJson<SearchResults>(const Json& value) {
    return json::decodeRecord<SearchResults>(value, kResultsFields);
}
template <> SavedMessagePage fromJson<SavedMessagePage>(const Json& value) {
    return json::decodeRecord<SavedMessagePage>(value, kSavedFields);
}
template <> SlashCommand fromJson<SlashCommand>(const Json& value) {
    return json::decodeRecord<SlashCommand>(value, kCommandFields);
}
template <> CommandsResponse fromJson<CommandsResponse>(const Json& value) {
    return json::decodeRecord<CommandsResponse>(value, kCommandsFields);
}

template <> CommandResponse fromJson<CommandResponse>(const Json& value) {
    json::requireObject(value);
    CommandResponse response;
    // A notice, even an empty one, wins; otherwise the reply object itself is the message.
    response.notice = json::optional<QString>(value, "notice");
    if (!response.notice) {
        response.message = fromJson<Message>(value);
    }
    return response;
}

} // namespace pallix
