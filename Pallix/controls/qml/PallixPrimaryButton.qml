import QtQuick
import Pallix.Controls
import QtQuick.Controls

// The filled capsule of primary actions. controlSize: "mini", "small", "regular", "large", "extraLarge".
Button {
    id: button
    property string controlSize: "regular"
    readonly property bool compact: controlSize === "mini" || controlSize === "small"
    readonly property bool roomy: controlSize === "large" || controlSize === "extraLarge"

    leftPadding: compact ? 12 : (roomy ? 22 : 16)
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    implicitHeight: Math.max(compact ? 28 : (roomy ? 46 : 36), implicitContentHeight)
    font.pixelSize: compact ? Theme.footnoteSize : Theme.subheadlineSize
    font.weight: Font.DemiBold
    hoverEnabled: true
    opacity: button.down ? 0.82 : 1.0

    contentItem: Text {
        text: button.text
        font: button.font
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? Theme.palette.onAction : Theme.palette.mutedText
    }
    background: Rectangle {
        implicitHeight: button.compact ? 28 : (button.roomy ? 46 : 36)
        radius: height / 2
        color: button.enabled ? Theme.palette.action : Theme.palette.fill
        antialiasing: true
    }
}
