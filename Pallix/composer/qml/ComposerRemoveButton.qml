import QtQuick
import QtQuick.Controls
import Pallix

// The small "xmark" button of blocks and chips: the glyph in a 24 by 24 frame on a round plate.
PallixIconButton {
    id: button
    property color glyphColor: Theme.palette.secondaryText
    property color plateColor: "transparent"
    property int glyphSize: 11
    boxSize: 24
    focusPolicy: Qt.NoFocus
    // Without a plate it stays bare: no disc or line of its own.
    round: plateColor.a > 0
    plate: plateColor
    symbol: "xmark"
    symbolSize: glyphSize
    symbolWeight: Font.DemiBold
    tint: glyphColor
}
