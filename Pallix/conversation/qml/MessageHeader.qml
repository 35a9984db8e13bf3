pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The sender line of the first message of a group: avatar, name, badge, Space and time.
Item {
    id: header
    property var message
    property real senderSize: 13
    property bool showSenderCard: false

    implicitHeight: Math.max(avatar.height, line.implicitHeight)

    AbstractButton {
        id: avatarButton
        width: 26
        height: 26
        anchors.verticalCenter: parent.verticalCenter
        onClicked: header.showSenderCard = true
        Accessible.name: "View profile of " + (header.message.senderName || "")
        contentItem: AvatarView {
            id: avatar
            user: header.message.sender
            size: 26
            presenceRing: Theme.palette.surface
        }
        background: null
    }

    Row {
        id: line
        anchors.left: avatarButton.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        AbstractButton {
            id: nameButton
            width: Math.min(implicitWidth, line.width - badge.width - server.width - time.implicitWidth - 24)
            onClicked: header.showSenderCard = true
            Accessible.name: name.text
            Accessible.description: "Shows the profile"
            background: null
            contentItem: Label {
                id: name
                text: header.message.senderName || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: header.senderSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Instantiator {
                // The sender's profile card, made when asked for.
                active: header.showSenderCard
                delegate: PallixPopup {
                    parent: nameButton
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                    Component.onCompleted: open()
                    onClosed: header.showSenderCard = false
                    background: Rectangle {
                        radius: 14
                        color: Theme.palette.surface
                        border.width: 1
                        border.color: Theme.palette.line
                    }
                    contentItem: UserCardView {
                        user: header.message.sender
                        onDismiss: header.showSenderCard = false
                    }
                }
            }
        }
        Label {
            id: badge
            visible: (header.message.badge || "") !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: header.message.badge || ""
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.palette.secondaryText
            leftPadding: 6
            rightPadding: 6
            topPadding: 2
            bottomPadding: 2
            background: Rectangle {
                radius: height / 2
                color: Theme.palette.fill
            }
        }
        Label {
            id: server
            visible: (header.message.senderServer || "") !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: header.message.senderServer || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
    }
    Label {
        id: time
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: header.message.timeText || ""
        font.pixelSize: 10
        color: Theme.palette.mutedText
    }
}
