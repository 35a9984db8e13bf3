import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One signed-in Space: its logo, name, address and user name; the active one carries a check. The
// round button at the end removes the Space from this device (a spinner while it goes, and in the
// active row while a switch runs).
Item {
    id: row
    property var space
    property var panel
    property bool showsDivider: false
    readonly property string spaceID: space ? space.id : ""
    readonly property bool isActive: panel && panel.activeSpace ? panel.activeSpace.id === row.spaceID : false
    readonly property bool working: panel ? (panel.removingSpaceID === row.spaceID || (panel.switching && row.isActive)) : false
    objectName: "spaceRow." + row.spaceID

    implicitHeight: Math.max(76, content.implicitHeight)
    enabled: panel ? !panel.busy : true

    RowLayout {
        id: content
        anchors.fill: parent
        spacing: 0
        AbstractButton {
            id: selectButton
            objectName: "spaceSelect." + row.spaceID
            Layout.fillWidth: true
            Layout.fillHeight: true
            hoverEnabled: true
            leftPadding: 16
            topPadding: 14
            bottomPadding: 14
            rightPadding: 8
            Accessible.name: row.space ? row.space.name : ""
            Accessible.role: Accessible.Button
            onClicked: row.panel.select(row.spaceID)
            background: Rectangle {
                radius: 20
                color: selectButton.hovered ? Qt.alpha(Theme.palette.selection, 0.35) : "transparent"
            }
            contentItem: RowLayout {
                spacing: 12
                SpaceLogoView {
                    url: row.space ? row.space.logoURL : ""
                    name: row.space ? row.space.name : ""
                    size: 44
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Text {
                        text: row.space ? row.space.name : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: row.space ? row.space.serverID : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.palette.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: row.space ? "@" + row.space.username : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.mutedText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Symbol {
                    visible: row.isActive
                    name: "checkmark.circle.fill"
                    size: 18
                    color: Theme.palette.action
                    Accessible.ignored: false
                    Accessible.name: "Active Space"
                }
            }
        }
        AbstractButton {
            id: removeButton
            objectName: "spaceRemove." + row.spaceID
            implicitWidth: 44
            implicitHeight: 44
            Layout.rightMargin: 8
            hoverEnabled: true
            Accessible.name: "Remove " + (row.space ? row.space.name : "") + " from this device"
            Accessible.role: Accessible.Button
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: Accessible.name
            onClicked: row.panel.askRemoval(row.spaceID)
            contentItem: Item {
                Rectangle {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    radius: 15
                    color: removeButton.hovered ? Qt.darker(Theme.palette.fill, Theme.dark ? 0.8 : 1.06) : Theme.palette.fill
                    PallixSpinner {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        visible: row.working
                        running: row.working
                        color: Theme.palette.secondaryText
                    }
                    Symbol {
                        anchors.centerIn: parent
                        visible: !row.working
                        name: "xmark"
                        size: 14
                        font.weight: Font.DemiBold
                        color: Theme.palette.secondaryText
                    }
                }
            }
        }
    }
    Rectangle {
        visible: row.showsDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 72
        height: 1
        color: Theme.palette.line
    }
}
