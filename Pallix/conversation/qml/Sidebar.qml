import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The rooms of the active Space beside the open room, with the account menu above them.
Rectangle {
    id: sidebar
    required property var store
    property string spaceName
    signal roomPicked(string roomID)
    signal profileRequested()
    signal spacesRequested()
    signal browseRequested()
    signal newChannelRequested()
    signal settingsRequested()
    signal signOutRequested()

    color: Theme.palette.surface

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: Theme.palette.line
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 8
            AbstractButton {
                id: spaceButton
                Layout.fillWidth: true
                implicitHeight: 44
                Accessible.name: "Switch Space"
                Accessible.role: Accessible.Button
                onClicked: sidebar.spacesRequested()
                contentItem: Text {
                    text: sidebar.spaceName
                    textFormat: Text.PlainText
                    font.family: Theme.displayFont
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AbstractButton {
                id: accountButton
                implicitWidth: 36
                implicitHeight: 36
                Accessible.name: "Account"
                Accessible.role: Accessible.Button
                background: PallixOutline { radius: height / 2 }
                contentItem: Symbol {
                    name: "person.crop.circle"
                    size: 18
                    color: Theme.palette.action
                }
                onClicked: accountMenu.popup(accountButton, 0, accountButton.height + 4)
                PallixMenu {
                    id: accountMenu
                    PallixMenuItem {
                        text: "User profile"
                        symbol: "person.crop.circle"
                        onTriggered: sidebar.profileRequested()
                    }
                    PallixMenuItem {
                        text: "Settings"
                        symbol: "gearshape"
                        onTriggered: sidebar.settingsRequested()
                    }
                    PallixMenuSeparator {}
                    PallixMenuItem {
                        text: "Sign out"
                        symbol: "rectangle.portrait.and.arrow.right"
                        destructive: true
                        onTriggered: sidebar.signOutRequested()
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }

        ListView {
            id: rooms
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 8
            bottomMargin: 8
            model: sidebar.store ? sidebar.store.roomsModel : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: AbstractButton {
                id: roomRow
                required property string roomId
                required property string kind
                required property string title
                required property int unreadCount
                required property bool muted
                required property string symbol
                readonly property bool selected: sidebar.store && sidebar.store.selectedRoomID === roomId
                width: ListView.view.width
                implicitHeight: 36
                hoverEnabled: true
                Accessible.name: title + (unreadCount > 0 ? ", " + unreadCount + " unread" : "")
                Accessible.role: Accessible.Button
                onClicked: sidebar.roomPicked(roomId)

                background: Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    radius: 8
                    color: roomRow.selected ? Theme.palette.selection
                         : roomRow.hovered ? Theme.palette.well : "transparent"
                }
                leftPadding: 18
                rightPadding: 18
                contentItem: RowLayout {
                    spacing: 8
                    Symbol {
                        name: roomRow.symbol
                        size: 15
                        color: Theme.palette.secondaryText
                    }
                    Text {
                        text: roomRow.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.bodySize
                        font.weight: roomRow.unreadCount > 0 && !roomRow.muted ? Font.DemiBold : Font.Normal
                        color: roomRow.muted ? Theme.palette.mutedText : Theme.palette.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Rectangle {
                        visible: roomRow.unreadCount > 0
                        implicitHeight: 18
                        implicitWidth: Math.max(18, unreadText.implicitWidth + 10)
                        radius: 9
                        color: roomRow.muted ? Theme.palette.fill : Theme.palette.action
                        Text {
                            id: unreadText
                            anchors.centerIn: parent
                            text: roomRow.unreadCount
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: roomRow.muted ? Theme.palette.secondaryText : Theme.palette.onAction
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Button {
                text: "Browse rooms"
                Layout.fillWidth: true
                font.pixelSize: Theme.footnoteSize
                font.weight: Font.Medium
                palette.buttonText: Theme.palette.action
                background: PallixOutline { implicitHeight: 32 }
                onClicked: sidebar.browseRequested()
            }
            Button {
                text: "New room"
                Layout.fillWidth: true
                font.pixelSize: Theme.footnoteSize
                font.weight: Font.Medium
                palette.buttonText: Theme.palette.action
                background: PallixOutline { implicitHeight: 32 }
                onClicked: sidebar.newChannelRequested()
            }
        }
    }
}
