#pragma once

#include "model/Room.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pallix {

// The orders of room lists; the raw text is also the label the user sees ("A–Z" with an en dash).
enum class RoomListSort { newest, ascending, descending };

QString toRaw(RoomListSort sort);
std::optional<RoomListSort> roomListSortFromRaw(const QString& raw);
// Newest, then A–Z, then Z–A, then Newest again.
RoomListSort nextSort(RoomListSort sort);

using RoomText = std::function<QString(const Room&)>;

// The rooms in the given order, in a new list. Newest: the latest-activity timestamps (parsed once
// per room; unparsable ones count as the distant past) decide, ties go to the title. Titles compare
// in the user's locale, case-insensitively and with digit runs as numbers; equal titles go by id,
// ascending for every order.
QList<Room> sortRooms(RoomListSort sort, const QList<Room>& rooms, const RoomText& title,
                      const RoomText& timestamp);

// An internet date-time with a zone: with fractional seconds when `fractional` is set, else without.
// Anything else, also text that a lenient reader would accept, gives nothing.
std::optional<QDateTime> parseInternetDate(const QString& text, bool fractional);

} // namespace pallix
