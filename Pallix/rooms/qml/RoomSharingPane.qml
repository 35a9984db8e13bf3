pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Whether a channel is shared with other servers and with which permissions; read only. Shares
// are managed on the Space's web site, which administrators reach from here.
Item {
    id: pane
    objectName: "sharingPane"
    property string roomID
    property bool canShare: false
    property bool showsWebLink: false
    property PallixStore store: Environment.store
    readonly property alias model: sharing

    implicitHeight: column.implicitHeight

    SharingPaneModel {
        id: sharing
        store: pane.store
        roomID: pane.roomID
        canShare: pane.canShare
        showsWebLink: pane.showsWebLink
        active: pane.visible
    }

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 16

        Row {
            visible: sharing.state === "loading"
            spacing: 8
            BusyIndicator {
                running: parent.visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Loading sharing…"
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
        }
        Row {
            Layout.fillWidth: true
            visible: sharing.state === "error"
            spacing: 5
            Symbol {
                name: "exclamationmark.circle"
                size: 13
                color: Theme.palette.danger
            }
            Text {
                width: parent.width - 18
                text: sharing.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.danger
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: sharing.state !== "loading" && sharing.state !== "error"
            spacing: 5
            Text {
                text: sharing.title
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                Layout.fillWidth: true
                text: sharing.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
        }
        Repeater {
            model: sharing.state === "summary" ? sharing.shares : []
            delegate: Rectangle {
                id: shareCard
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: shareColumn.implicitHeight + 22
                radius: 9
                color: Theme.palette.fill
                ColumnLayout {
                    id: shareColumn
                    anchors.fill: parent
                    anchors.margins: 11
                    spacing: 7
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: shareCard.modelData.peer
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.subheadlineSize
                            font.weight: Font.DemiBold
                            color: Theme.palette.text
                        }
                        Text {
                            text: shareCard.modelData.status
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnoteSize
                            color: Theme.palette.mutedText
                        }
                    }
                    Text {
                        text: shareCard.modelData.date
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.mutedText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: shareCard.modelData.permissions
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.secondaryText
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: String(sharing.webURL) !== ""
            implicitHeight: 1
            color: Theme.palette.line
        }
        AbstractButton {
            id: webLink
            visible: String(sharing.webURL) !== ""
            hoverEnabled: true
            Accessible.role: Accessible.Link
            Accessible.name: "Manage sharing on the web"
            onClicked: sharing.openWebPage()
            background: Item {}
            contentItem: Row {
                spacing: 4
                Text {
                    text: "Manage sharing on the web"
                    font.pixelSize: Theme.subheadlineSize
                    font.underline: webLink.hovered
                    color: Theme.palette.action
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.up.right"
                    size: 13
                    color: Theme.palette.action
                }
            }
        }
    }
}
