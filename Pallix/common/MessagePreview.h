#pragma once

#include "model/Message.h"
#include "model/Room.h"

#include <QString>

namespace pallix {

// A message's text as it is sent and compared: without surrounding white space and line breaks.
QString trimmedMessageText(const QString& text);

// A message shown outside its room, as a row of a feed: who sent it, where, and one line of it.
QString feedSenderName(const Message& message);
QString feedRoomLabel(const Room& room, const QString& title);
QString feedPreviewText(const Message& message);

} // namespace pallix
