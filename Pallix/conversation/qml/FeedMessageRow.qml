import QtQuick
import QtQuick.Controls
import Pallix

// A message of the Space home's feeds with the room it was written in: sender, room, thread
// tag, time and a two-line preview. The feed fills the texts with feedSenderName,
// feedRoomLabel and feedPreviewText (conversation/MessageActions.h); the host decides what a
// click does.
PallixPanel {
    id: feedRow
    // {id, username, display_name, avatar_url} for the avatar.
    property var sender
    property string senderName
    property string roomLabel
    property bool isReply: false
    property string timeText
    property string previewText

    implicitWidth: 480
    implicitHeight: content.implicitHeight + 28
    surface: Theme.palette.surface
    Accessible.role: Accessible.Button
    Accessible.name: senderName + ", " + roomLabel + ", " + previewText

    Row {
        id: content
        x: 14
        y: 14
        width: feedRow.width - 28
        spacing: 10

        AvatarView {
            user: feedRow.sender
            size: 32
            presenceRing: Theme.palette.surface
        }
        Column {
            width: content.width - 42
            spacing: 3
            Item {
                width: parent.width
                implicitHeight: Math.max(name.implicitHeight, time.implicitHeight)
                Row {
                    anchors.left: parent.left
                    anchors.right: time.left
                    anchors.rightMargin: 2
                    spacing: 6
                    clip: true
                    Label {
                        id: name
                        text: feedRow.senderName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width * 0.5)
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                    Label {
                        anchors.baseline: name.baseline
                        text: feedRow.roomLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width * 0.4)
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.palette.action
                    }
                    Label {
                        visible: feedRow.isReply
                        anchors.baseline: name.baseline
                        text: "thread"
                        font.pixelSize: 11
                        color: Theme.palette.mutedText
                    }
                }
                Label {
                    id: time
                    anchors.right: parent.right
                    text: feedRow.timeText
                    font.pixelSize: 11
                    color: Theme.palette.mutedText
                }
            }
            Label {
                width: parent.width
                text: feedRow.previewText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.palette.secondaryText
            }
        }
    }
}
