#pragma once

#include "model/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// One point of a chart block, known by its place in the block's points.
struct DashboardPoint {
    QString label;
    double value = 0;
};

// One link of an actions block, known by its place in the block's buttons.
struct DashboardAction {
    QString text;
    QString url;
};

// One block of an integration-fed dashboard, known by its place in the widget's blocks. "value" is
// text: an integration that sends a number fails the whole reply, as every other mistyped key does.
struct DashboardBlock {
    using Point = DashboardPoint;
    using Action = DashboardAction;

    QString type;
    std::optional<QString> text;
    std::optional<QString> label;
    std::optional<QString> value;
    std::optional<QString> status;
    std::optional<QString> unit;
    std::optional<QList<DashboardPoint>> points;
    std::optional<QList<QString>> columns;
    std::optional<QList<QList<QString>>> rows;
    std::optional<QList<DashboardAction>> buttons;
    std::optional<QString> url;
    std::optional<QString> alt;
};

// A link shared in a channel.
struct RoomLink {
    QString id;
    QString title;
    QString url;
    std::optional<QString> description;
    qint64 position = 0;
};

// A widget of a channel: a web widget (source_type "url") or a dashboard fed by an integration.
struct RoomWidget {
    QString id;
    QString title;
    QList<DashboardBlock> blocks;
    qint64 revision = 0;
    qint64 stale_after_seconds = 0;
    QString updated_at;
    std::optional<QString> source_type;
    std::optional<QString> source_url;
    std::optional<qint64> cache_seconds;
    std::optional<bool> lazy_load;
    std::optional<bool> enabled;
    std::optional<qint64> height;
    std::optional<QString> aspect_ratio;
    std::optional<qint64> max_height;
    std::optional<qint64> max_width;
    std::optional<bool> has_bearer_token;

    // Exactly "url": the letter case counts.
    bool isWebWidget() const { return source_type && *source_type == QLatin1String("url"); }
};

// The reply of GET "/rooms/{id}/content".
struct RoomContentResponse {
    QList<RoomLink> links;
    QList<RoomWidget> widgets;
    bool can_manage = false;
    std::optional<bool> can_manage_widgets;

    // Who may add, edit and remove widgets: can_manage_widgets when sent, else can_manage.
    bool canManageWidgets() const { return can_manage_widgets.value_or(can_manage); }
};

// The reply of GET "/rooms/{id}/widgets/{id}/content".
struct UrlWidgetContent {
    QString html;
    QString fetched_at;
};

template <> DashboardPoint fromJson<DashboardPoint>(const Json& value);
template <> DashboardAction fromJson<DashboardAction>(const Json& value);
template <> DashboardBlock fromJson<DashboardBlock>(const Json& value);
template <> RoomLink fromJson<RoomLink>(const Json& value);
template <> RoomWidget fromJson<RoomWidget>(const Json& value);
template <> RoomContentResponse fromJson<RoomContentResponse>(const Json& value);
template <> UrlWidgetContent fromJson<UrlWidgetContent>(const Json& value);

} // namespace pallix
