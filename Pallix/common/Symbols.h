#pragma once

#include <QString>
#include <QStringList>

namespace pallix {

// The icon font that draws the app's symbols.
inline constexpr const char* symbolFontFamily = "Material Icons";

// The text that draws a symbol the views name ("checkmark.circle.fill") in the symbol font: the
// icon's one character. An unknown name gives the "help_outline" icon, so that a missing entry
// shows instead of vanishing.
QString symbolText(const QString& symbol);
bool hasSymbol(const QString& symbol);
// Every symbol name the table knows.
QStringList symbolNames();

} // namespace pallix
