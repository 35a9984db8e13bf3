import QtQuick
import QtQuick.Controls
import Pallix

// One entry of the Activity page: avatar, sender and time, the room, and two lines of the message.
AbstractButton {
    id: row
    required property string messageID
    required property var sender
    required property string senderName
    required property string roomTitle
    // The time alone today, the day and time otherwise: the list spans days.
    required property string timestamp
    required property string body
    required property bool last
    signal open(string messageID)

    implicitHeight: content.implicitHeight + 20 + 1
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: senderName + ", " + roomTitle + ", " + text
    background: Rectangle {
        radius: 10
        x: -8
        width: row.width + 16
        height: row.height - 1
        color: row.hovered ? Qt.alpha(Theme.palette.action, 0.05) : "transparent"
    }
    contentItem: Item {}

    Row {
        id: content
        y: 10
        width: row.width
        spacing: 10
        AvatarView {
            user: row.sender
            size: 38
            presenceRing: Theme.palette.canvas
        }
        Column {
            width: content.width - 48
            spacing: 3
            Item {
                width: parent.width
                implicitHeight: Math.max(name.implicitHeight, time.implicitHeight)
                Text {
                    id: name
                    anchors.left: parent.left
                    anchors.right: time.left
                    anchors.rightMargin: 4
                    text: row.senderName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                }
                Text {
                    id: time
                    objectName: "activityTime"
                    anchors.right: parent.right
                    anchors.verticalCenter: name.verticalCenter
                    text: row.timestamp
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                }
            }
            Text {
                width: parent.width
                text: row.roomTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.palette.action
            }
            Text {
                width: parent.width
                text: row.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
        }
    }
    Rectangle {
        visible: !row.last
        anchors.bottom: parent.bottom
        x: 48
        width: row.width - 48
        height: 1
        color: Theme.palette.line
    }
    onClicked: row.open(messageID)
}
