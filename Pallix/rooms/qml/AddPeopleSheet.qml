pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Adds people to a room: people of this Space from its directory, or a person of another server
// by "user@server". It stays open for the next person; only "Done" closes it.
PallixSheet {
    id: sheet
    objectName: "addPeopleSheet"
    property string roomID
    property PallixStore store: Environment.store
    readonly property alias model: people

    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    width: 420
    height: 500
    onOpened: {
        people.query = ""
        queryField.forceActiveFocus()
    }

    AddPeopleModel {
        id: people
        store: sheet.store
        active: sheet.opened
        roomID: sheet.roomID
    }

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Text {
                Layout.fillWidth: true
                text: "Add people"
                font.pixelSize: Theme.title2Size
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            PallixDialogButton {
                text: "Done"
                onClicked: sheet.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 10
            PallixField {
                id: queryField
                objectName: "addPeopleQuery"
                Layout.fillWidth: true
                implicitHeight: 32
                placeholderText: "Name, username, or user@other-server"
                text: people.query
                onTextEdited: people.query = text
            }
            Text {
                text: "Anyone you add can read the channel history."
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
            Row {
                Layout.fillWidth: true
                visible: people.error !== ""
                spacing: 5
                Symbol {
                    name: "exclamationmark.circle"
                    size: 13
                    color: Theme.palette.danger
                }
                Text {
                    width: parent.width - 18
                    text: people.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnoteSize
                    color: Theme.palette.danger
                }
            }
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            Column {
                width: scroller.availableWidth
                leftPadding: 14
                rightPadding: 14
                spacing: 4

                AddPeopleSectionTitle {
                    visible: people.remoteID !== ""
                    text: "Another server"
                }
                AddPeopleRow {
                    visible: people.remoteID !== ""
                    width: parent.width - 28
                    symbol: "network"
                    title: people.remoteID
                    busy: people.addingID !== "" && people.addingID === people.remoteID
                    enabled: people.addingID === ""
                    onClicked: people.addRemote()
                }
                AddPeopleSectionTitle {
                    text: "People"
                }
                Row {
                    visible: people.isLoading
                    spacing: 8
                    BusyIndicator {
                        running: parent.visible
                        implicitWidth: 18
                        implicitHeight: 18
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Searching…"
                        color: Theme.palette.secondaryText
                    }
                }
                Text {
                    visible: people.emptyText !== ""
                    text: people.emptyText
                    color: Theme.palette.secondaryText
                }
                Repeater {
                    model: people.isLoading ? null : people
                    delegate: AddPeopleRow {
                        required property string userID
                        required property var user
                        required property string displayLabel
                        required property string handle
                        width: scroller.availableWidth - 28
                        person: user
                        title: displayLabel
                        subtitle: handle
                        busy: people.addingID === userID
                        enabled: people.addingID === ""
                        onClicked: people.add(userID)
                    }
                }
            }
        }
    }
}
