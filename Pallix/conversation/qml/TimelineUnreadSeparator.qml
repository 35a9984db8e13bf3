import QtQuick
import QtQuick.Layouts
import Pallix

// "New messages" above the first unread message.
Item {
    implicitHeight: row.implicitHeight + 14
    Accessible.role: Accessible.StaticText
    Accessible.name: "New messages"

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 10
        spacing: 10
        Rectangle {
            implicitHeight: 1
            Layout.fillWidth: true
            color: Theme.palette.action
        }
        Text {
            text: "New messages"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.palette.action
            Accessible.ignored: true
        }
    }
}
