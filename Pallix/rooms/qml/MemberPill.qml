import QtQuick
import Pallix

// The small capsule that says what kind of person someone is: "Bot", "You", a guest's server.
Rectangle {
    id: pill
    property string title
    property bool emphasized: false

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: pill.emphasized ? Qt.alpha(Theme.palette.action, 0.1) : Theme.palette.fill

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.title
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: pill.emphasized ? Theme.palette.action : Theme.palette.secondaryText
    }
}
