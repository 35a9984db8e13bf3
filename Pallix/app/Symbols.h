#pragma once

#include <QString>

namespace pallix {

// The icon font that draws the app's symbols by ligature name.
inline constexpr const char* symbolFontFamily = "Material Icons";

// The icon name in the symbol font for a symbol name the views use ("checkmark.circle.fill"); an
// unknown name gives "help_outline" so a missing entry shows instead of vanishing.
QString symbolIconName(const QString& symbol);
bool hasSymbol(const QString& symbol);

} // namespace pallix
