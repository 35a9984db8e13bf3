import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The profile card of one person: avatar, name and handle, presence or last seen, badges,
// "Send message", and when the member joined and the person's local time.
Item {
    id: card
    objectName: "userCard"
    property var user
    // The member's joining time; undefined outside a member list.
    property var joinedAt
    property PallixStore store: Environment.store
    readonly property alias model: cardModel
    // Asks the popover that holds the card to close.
    signal dismiss()

    implicitWidth: 260
    implicitHeight: column.implicitHeight + 40

    UserCardModel {
        id: cardModel
        store: card.store
        user: card.user
        joinedAt: card.joinedAt
        onDismissRequested: card.dismiss()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        AvatarView {
            Layout.alignment: Qt.AlignHCenter
            user: card.user
            size: 64
            presence: cardModel.presence
            presenceRing: Theme.palette.surface
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: cardModel.displayLabel
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Theme.title3Size
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            TextEdit {
                Layout.fillWidth: true
                text: cardModel.handle
                textFormat: TextEdit.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                font.pixelSize: Theme.subheadlineSize
                color: Theme.palette.secondaryText
                selectionColor: Theme.palette.selection
            }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: cardModel.statusText
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: cardModel.presence !== undefined && cardModel.presence !== null
                width: 8
                height: 8
                radius: 4
                color: cardModel.presence === true ? Theme.palette.online : Theme.palette.offline
            }
            Text {
                text: cardModel.statusText
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
        }
        Flow {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 220
            visible: cardModel.badges.length > 0
            spacing: 6
            Repeater {
                model: cardModel.badges
                MemberPill {
                    required property string modelData
                    title: modelData
                }
            }
        }
        PallixPrimaryButton {
            objectName: "sendMessageButton"
            Layout.fillWidth: true
            visible: cardModel.showsSendMessage
            enabled: !cardModel.busy
            text: cardModel.busy ? "Opening…" : "Send message"
            onClicked: cardModel.sendMessage()
        }
        Rectangle {
            Layout.fillWidth: true
            visible: cardModel.joinedText !== "" || cardModel.localTime !== ""
            implicitHeight: details.implicitHeight
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: Theme.palette.outline
            ColumnLayout {
                id: details
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0
                UserCardDetailRow {
                    Layout.fillWidth: true
                    visible: cardModel.joinedText !== ""
                    title: "In this channel"
                    value: cardModel.joinedText
                }
                Rectangle {
                    Layout.fillWidth: true
                    visible: cardModel.joinedText !== "" && cardModel.localTime !== ""
                    implicitHeight: 1
                    color: Theme.palette.outline
                }
                UserCardDetailRow {
                    Layout.fillWidth: true
                    visible: cardModel.localTime !== ""
                    title: "Local time"
                    value: cardModel.localTime
                }
            }
        }
        Text {
            Layout.fillWidth: true
            visible: cardModel.error !== ""
            text: cardModel.error
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnoteSize
            color: Theme.palette.danger
        }
    }
}
