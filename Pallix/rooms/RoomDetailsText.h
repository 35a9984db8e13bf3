#pragma once

#include <QString>

namespace pallix {

// User-perceived characters (grapheme clusters), as the length limits of names and topics count.
int graphemeCount(const QString& text);
// The first `limit` characters when the text holds more, else the text unchanged.
QString truncateGraphemes(const QString& text, int limit);
// Equal as people read them: canonically equivalent texts are the same text; case still counts.
bool sameText(const QString& a, const QString& b);

} // namespace pallix
