#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pallix {

// The palette of one appearance. Views read colours by name from Theme.palette (the appearance in
// effect) or from Theme.lightPalette / Theme.darkPalette where a drawing has a scheme of its own.
class PaletteColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read from Theme")

#define PALLIX_COLOR(name) Q_PROPERTY(QColor name MEMBER name CONSTANT FINAL)
    PALLIX_COLOR(text)
    PALLIX_COLOR(secondaryText)
    PALLIX_COLOR(mutedText)
    PALLIX_COLOR(canvas)
    PALLIX_COLOR(well)
    PALLIX_COLOR(surface)
    PALLIX_COLOR(fill)
    PALLIX_COLOR(onAction)
    PALLIX_COLOR(highlight)
    PALLIX_COLOR(iconBackground)
    PALLIX_COLOR(selection)
    PALLIX_COLOR(line)
    PALLIX_COLOR(strongLine)
    PALLIX_COLOR(offline)
    PALLIX_COLOR(successText)
    PALLIX_COLOR(mint)
    PALLIX_COLOR(codeBackground)
    PALLIX_COLOR(codeText)
    PALLIX_COLOR(codeSecondaryText)
    PALLIX_COLOR(codeLine)
    PALLIX_COLOR(callGreen)
    PALLIX_COLOR(callBlue)
    PALLIX_COLOR(callRed)
    PALLIX_COLOR(callAmber)
    PALLIX_COLOR(callCoral)
    PALLIX_COLOR(shadow)
    PALLIX_COLOR(action)
    PALLIX_COLOR(blue)
    PALLIX_COLOR(danger)
    PALLIX_COLOR(positive)
    PALLIX_COLOR(tertiaryLabel)
    PALLIX_COLOR(primary)
    PALLIX_COLOR(secondary)
    // Second names of the colours above.
    PALLIX_COLOR(timelineBackground)
    PALLIX_COLOR(sheetBackground)
    PALLIX_COLOR(online)
    PALLIX_COLOR(page)
    PALLIX_COLOR(disabledFill)
    PALLIX_COLOR(error)
    PALLIX_COLOR(outline)
    // The soft wash of the splash and the sign-in screens: mint at 0.3, then the brand blue at 0.2.
    PALLIX_COLOR(glowStart)
    PALLIX_COLOR(glowEnd)
#undef PALLIX_COLOR
    Q_PROPERTY(bool dark MEMBER dark CONSTANT FINAL)

public:
    explicit PaletteColors(bool dark, QObject* parent = nullptr);

    bool dark;
    QColor text, secondaryText, mutedText, canvas, well, surface, fill, onAction, highlight, iconBackground,
        selection, line, strongLine, offline, successText, mint, codeBackground, codeText, codeSecondaryText,
        codeLine, callGreen, callBlue, callRed, callAmber, callCoral, shadow, action, blue, danger, positive,
        tertiaryLabel, primary, secondary, timelineBackground, sheetBackground, online, page, disabledFill,
        error, outline, glowStart, glowEnd;
};

} // namespace pallix
