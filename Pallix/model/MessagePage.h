#pragma once

#include "model/Json.h"
#include "model/Message.h"
#include "model/Room.h"

#include <QList>
#include <QString>

#include <optional>

namespace pallix {

// One page of a room's history or of a thread.
struct MessagePage {
    QList<Message> messages;
    bool has_more = false;
};

// One message with its room; identified by the message's id.
struct SearchHit {
    Message message;
    Room room;

    const QString& id() const { return message.id; }
};

struct SearchResults {
    QList<SearchHit> data;
    std::optional<QString> next_cursor;
    bool has_more = false;
};

struct SavedMessagePage {
    QList<SearchHit> data;
    std::optional<QString> next_cursor;
    bool has_more = false;
};

// A command that a Space offers; identified by its name.
struct SlashCommand {
    QString name;
    QString description;
    QString arguments;
};

struct CommandsResponse {
    QList<SlashCommand> commands;
};

// The reply to running a slash command: a notice for the composer, or the message it posted
// (read from the reply object itself). Exactly one is present.
struct CommandResponse {
    std::optional<QString> notice;
    std::optional<Message> message;
};

template <> MessagePage fromJson<MessagePage>(const Json& value);
template <> SearchHit fromJson<SearchHit>(const Json& value);
template <> SearchResults fromJson<SearchResults>(const Json& value);
template <> SavedMessagePage fromJson<SavedMessagePage>(const Json& value);
template <> SlashCommand fromJson<SlashCommand>(const Json& value);
template <> CommandsResponse fromJson<CommandsResponse>(const Json& value);
template <> CommandResponse fromJson<CommandResponse>(const Json& value);

} // namespace pallix
