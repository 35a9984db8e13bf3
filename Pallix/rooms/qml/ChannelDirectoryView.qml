pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The channel directory: every channel the user belongs to and the public ones they can join,
// searched by name, slug or topic. Opening or joining a channel closes the sheet on the room.
Rectangle {
    id: view
    objectName: "channelDirectory"
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    readonly property alias directory: directory
    readonly property alias list: list
    signal dismiss()

    implicitWidth: 540
    implicitHeight: 600
    color: Theme.palette.page
    radius: 16

    ChannelDirectory {
        id: directory
        store: view.store
        accounts: view.accounts
    }
    Connections {
        target: directory
        function onDismissRequested() { view.dismiss() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 56
            Text {
                anchors.centerIn: parent
                text: "Browse channels"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Accessible.role: Accessible.Heading
            }
            AbstractButton {
                id: back
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 44
                implicitWidth: backRow.implicitWidth + 8
                hoverEnabled: true
                Accessible.name: "Back"
                Accessible.role: Accessible.Button
                onClicked: view.dismiss()
                contentItem: RowLayout {
                    id: backRow
                    spacing: 4
                    opacity: back.down ? 0.6 : 1
                    Symbol {
                        name: "chevron.left"
                        size: 14
                        font.weight: Font.Medium
                        color: Theme.palette.action
                    }
                    Text {
                        text: "Back"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.palette.action
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 14
            spacing: 12
            Text {
                text: directory.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.secondaryText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            PallixSearchField {
                id: search
                objectName: "channelDirectorySearch"
                placeholderText: "Search channels by name or topic"
                Layout.fillWidth: true
                onTextChanged: directory.query = text
            }
        }

        RowLayout {
            objectName: "channelDirectoryError"
            visible: directory.error.length > 0
            spacing: 6
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            Symbol {
                name: "exclamationmark.circle"
                size: 12
                color: Theme.palette.danger
            }
            Text {
                text: directory.error
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.danger
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        PallixEmptyState {
            objectName: "channelDirectoryEmpty"
            visible: directory.count === 0
            title: "No channels found"
            subtitle: directory.emptyDescription
            symbol: "number"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ListView {
            id: list
            visible: directory.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 20
            model: directory
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: ChannelDirectoryRow {
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                onOpenRequested: directory.open(roomID)
                onJoinRequested: directory.join(roomID)
            }
        }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 16
            Symbol {
                name: "lock"
                size: 11
                color: Theme.palette.mutedText
            }
            Text {
                text: "Private channels appear only for the people who were added."
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.palette.mutedText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
