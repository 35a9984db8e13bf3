import QtQuick
import QtQuick.Controls
import Pallix

// The small "xmark" button of blocks and chips: the glyph in a 24 by 24 frame on a round plate.
AbstractButton {
    id: button
    property color glyphColor: Theme.palette.secondaryText
    property color plateColor: "transparent"
    property int glyphSize: 11
    implicitWidth: 24
    implicitHeight: 24
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    background: Rectangle {
        radius: width / 2
        color: button.plateColor
    }
    contentItem: Symbol {
        name: "xmark"
        size: button.glyphSize
        font.weight: Font.DemiBold
        color: button.glyphColor
        opacity: button.down ? 0.6 : 1
    }
}
