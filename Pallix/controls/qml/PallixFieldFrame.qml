import QtQuick
import Pallix.Controls

// The rounded frame behind every text field: the border takes the action colour while its field has
// the keyboard, and the danger colour while what it holds is not accepted. The soft ring outside it
// marks the focus on the sign-in forms, where the fields sit on a tinted page.
Rectangle {
    id: frame
    required property Item control
    property bool invalid: false
    property bool ring: false
    property color fill: Theme.palette.surface

    antialiasing: true
    color: control.enabled ? fill : Theme.palette.fill
    border.width: control.activeFocus && !invalid ? 1.5 : 1
    border.color: invalid ? Theme.palette.danger
                : control.activeFocus ? Qt.alpha(Theme.palette.action, 0.7) : Theme.palette.strongLine

    Rectangle {
        visible: frame.ring && frame.control.activeFocus
        anchors.fill: parent
        anchors.margins: -4
        radius: frame.radius + 4
        antialiasing: true
        color: "transparent"
        border.width: 4
        border.color: Qt.alpha(Theme.palette.action, 0.12)
    }
}
