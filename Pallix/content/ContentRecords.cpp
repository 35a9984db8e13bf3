/*
 * Maps server JSON to the content records: a constexpr table pairs JSON keys with struct members,
 * and the matching fromJson specialisation hands that table to json::decodeRecord. The records
 * nest, so a RoomContentResponse leads to RoomWidget through widgets, then to DashboardBlock
 * through blocks, and on to DashboardPoint and DashboardAction through points and buttons. The
 * tables are private to this translation unit and hold no state; callers reach them only through
 * the specialisations.
 */
#include "content/ContentRecords.h"

namespace pallix {

namespace {

// The string is the key in the reply and the pointer is where its value goes, so a member may be
// renamed freely but the string must stay as the server sends it.
constexpr auto kPointFields = std::tuple{
    json::field("label", &DashboardPoint::label),
    json::field("value", &DashboardPoint::value),
};

constexpr auto kActionFields = std::tuple{
    json::field("text", &DashboardAction::text),
    json::field("url", &DashboardAction::url),
};

// One flat table serves every block type: nothing here ties a key to the value of "type", so
// blockRow() has to cope with any mix of present and absent members.
constexpr auto kBlockFields = std::tuple{
    json::field("type", &DashboardBlock::type),     json::field("text", &DashboardBlock::text),
    json::field("label", &DashboardBlock::label),   json::field("value", &DashboardBlock::value),
    json::field("status", &DashboardBlock::status), json::field("unit", &DashboardBlock::unit),
    json::field("points", &DashboardBlock::points), json::field("columns", &DashboardBlock::columns),
    json::field("rows", &DashboardBlock::rows),     json::field("buttons", &DashboardBlock::buttons),
    json::field("url", &DashboardBlock::url),       json::field("alt", &DashboardBlock::alt),
};

constexpr auto kLinkFields = std::tuple{
    json::field("id", &RoomLink::id),
    json::field("title", &RoomLink::title),
    json::field("url", &RoomLink::url),
    json::field("description", &RoomLink::description),
    json::field("position", &RoomLink::position),
};

// A new RoomWidget member needs an entry here too, or decoding leaves it at its initialiser.
constexpr auto kWidgetFields = std::tuple{
    json::field("id", &RoomWidget::id),
    json::field("title", &RoomWidget::title),
    json::field("blocks", &RoomWidget::blocks),
    json::field("revision", &RoomWidget::revision),
    json::field("stale_after_seconds", &RoomWidget::stale_after_seconds),
    json::field("updated_at", &RoomWidget::updated_at),
    json::field("source_type", &RoomWidget::source_type),
    json::field("source_url", &RoomWidget::source_url),
    json::field("cache_seconds", &RoomWidget::cache_seconds),
    json::field("lazy_load", &RoomWidget::lazy_load),
    json::field("enabled", &RoomWidget::enabled),
    json::field("height", &RoomWidget::height),
    json::field("aspect_ratio", &RoomWidget::aspect_ratio),
    json::field("max_height", &RoomWidget::max_height),
    json::field("max_width", &RoomWidget::max_width),
    json::field("has_bearer_token", &RoomWidget::has_bearer_token),
};

// can_manage_widgets goes to an optional so that canManageWidgets() can tell "not sent" from false
// and fall back to can_manage.
constexpr auto kContentFields = std::tuple{
    json::field("links", &RoomContentResponse::links),
    json::field("widgets", &RoomContentResponse::widgets),
    json::field("can_manage", &RoomContentResponse::can_manage),
    json::field("can_manage_widgets", &RoomContentResponse::can_manage_widgets),
};

constexpr auto kWidgetContentFields = std::tuple{
    json::field("html", &UrlWidgetContent::html),
    json::field("fetched_at", &UrlWidgetContent::fetched_at),
};

} // namespace

template <> DashboardPoint fromJson<DashboardPoint>(const Json& value) {
    return json::decodeRecord<DashboardPoint>(value, kPointFields);
}
template <> DashboardAction fromJson<DashboardAction>(const Json& value) {
    return json::decodeRecord<DashboardAction>(value, kActionFields);
}
template <> DashboardBlock fromJson<DashboardBlock>(const Json& value) {
    return json::decodeRecord<DashboardBlock>(value, kBlockFields);
}
template <> RoomLink fromJson<RoomLink>(const Json& value) {
    return json::decodeRecord<RoomLink>(value, kLinkFields);
}
template <> RoomWidget fromJson<RoomWidget>(const Json& value) {
    return json::decodeRecord<RoomWidget>(value, kWidgetFields);
}
template <> RoomContentResponse fromJson<RoomContentResponse>(const Json& value) {
    return json::decodeRecord<RoomContentResponse>(value, kContentFields);
}
template <> UrlWidgetContent fromJson<UrlWidgetContent>(const Json& value) {
    return json::decodeRecord<UrlWidgetContent>(value, kWidgetContentFields);
}

} // namespace pallix
