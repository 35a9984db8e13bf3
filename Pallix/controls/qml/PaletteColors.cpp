/*
 * Fills in the colours of one appearance, light or dark, when the object is constructed. Most come
 * from a light and dark pair, some are the same in both, and the last group is copied or derived
 * from colours set earlier in the constructor, so the order of assignments matters. The properties
 * are declared constant, so bindings would not notice a later change.
 */
#include "PaletteColors.h"

namespace pallix {

namespace {

// Splits 0xRRGGBB into an opaque colour: 0x1F5FD6 gives 31, 95, 214.
QColor rgb(quint32 value) {
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// Works on a copy, so passing mint or blue leaves that member opaque.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

PaletteColors::PaletteColors(bool isDark, QObject* parent)
    : QObject(parent)
    , dark(isDark) {
    const auto pick = [isDark](quint32 light, quint32 darkValue) { return rgb(isDark ? darkValue : light); };
    text = pick(0x1F1F1F, 0xF1F5F8);
    secondaryText = pick(0x596571, 0xA9B6C8);
    mutedText = pick(0x596571, 0xA9B6C8);
    canvas = pick(0xF1F5F8, 0x07111F);
    well = pick(0xF1F5F8, 0x07111F);
    surface = pick(0xFFFFFF, 0x162B45);
    fill = pick(0xE8EEF3, 0x0B1A2E);
    onAction = pick(0xFFFFFF, 0x07111F);
    highlight = pick(0xEDF3FF, 0x173349);
    iconBackground = pick(0xEDF3FF, 0x1C3A4C);
    selection = pick(0xE1EBFF, 0x1C3A4C);
    line = pick(0xDFE5EE, 0x2C4566);
    strongLine = pick(0xC5CFDB, 0x466281);
    offline = pick(0xB4BCC8, 0x5A5F66);
    successText = pick(0x0B5E35, 0xA9F5C9);
    mint = rgb(0x77EAA9);
    // The code colours repeat the dark values of fill, text, secondaryText and line, so code looks
    // the same in both appearances.
    codeBackground = rgb(0x0B1A2E);
    codeText = rgb(0xF1F5F8);
    codeSecondaryText = rgb(0xA9B6C8);
    codeLine = rgb(0x2C4566);
    // In 8 bits this is 119, 234, 169, the same as mint.
    callGreen = QColor::fromRgbF(0.467f, 0.918f, 0.663f);
    callBlue = QColor::fromRgbF(0.114f, 0.376f, 0.984f);
    callRed = QColor::fromRgbF(1.0f, 0.271f, 0.227f);
    callAmber = QColor::fromRgbF(1.0f, 0.69f, 0.125f);
    callCoral = QColor::fromRgbF(1.0f, 0.541f, 0.502f);
    shadow = QColor::fromRgbF(0.078f, 0.227f, 0.353f, 0.045f);
    // The accent and the brand blue: a light and a dark variant each.
    action = pick(0x1F5FD6, 0x7AA7FF);
    blue = pick(0x2F6FED, 0x3D7BFF);
    // The desktop's usual red, green and label colours.
    danger = pick(0xE5322B, 0xFF5A4F);
    positive = pick(0x2DA44E, 0x3FCF6E);
    tertiaryLabel = isDark ? withAlpha(rgb(0xFFFFFF), 0.25) : withAlpha(rgb(0x000000), 0.26);
    primary = pick(0x000000, 0xFFFFFF);
    secondary = isDark ? withAlpha(rgb(0xEBEBF5), 0.6) : withAlpha(rgb(0x3C3C43), 0.6);

    // These are copies, so their sources must already be set above.
    timelineBackground = canvas;
    sheetBackground = canvas;
    online = mint;
    page = canvas;
    disabledFill = fill;
    error = danger;
    outline = strongLine;
    glowStart = withAlpha(mint, 0.3);
    glowEnd = withAlpha(blue, 0.2);
}

} // namespace pallix
