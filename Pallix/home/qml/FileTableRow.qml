import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One row of the Files table, or its header row. Narrow tables fold the conversation under the
// file name and drop the date.
Item {
    id: row
    property var file: ({})
    property OverviewFeed feed
    property bool wide: true
    property bool isHeader: false

    implicitHeight: isHeader ? headerRow.implicitHeight + 24 : Math.max(wide ? 44 : 56, cells.implicitHeight + 12) + 1

    // The table sits on one raised strip: the header rounds its top, the last row its bottom.
    Rectangle {
        anchors.fill: parent
        color: row.isHeader ? Theme.palette.fill : Theme.palette.surface
        border.width: 0
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        visible: row.isHeader || !row.file.last
        color: Theme.palette.line
    }

    RowLayout {
        id: headerRow
        visible: row.isHeader
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Text { text: "File"; Layout.fillWidth: true; Layout.preferredWidth: 1; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.palette.secondaryText }
        Text { text: "Size"; Layout.preferredWidth: 65; horizontalAlignment: Text.AlignRight; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.palette.secondaryText }
        Text { visible: row.wide; text: "Conversation"; Layout.fillWidth: true; Layout.preferredWidth: 1; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.palette.secondaryText }
        Text { visible: row.wide; text: "Date"; Layout.preferredWidth: 80; horizontalAlignment: Text.AlignRight; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.palette.secondaryText }
        Item { Layout.preferredWidth: 64; Accessible.ignored: true }
    }

    RowLayout {
        id: cells
        visible: !row.isHeader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        AbstractButton {
            id: open
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            implicitHeight: Math.max(row.wide ? 44 : 56, fileCells.implicitHeight)
            hoverEnabled: true
            Accessible.name: "Open message for " + (row.file.filename || "")
            Accessible.role: Accessible.Button
            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: Accessible.name
            background: Rectangle {
                radius: 8
                color: open.hovered ? Qt.alpha(Theme.palette.action, 0.05) : "transparent"
            }
            contentItem: RowLayout {
                id: fileCells
                spacing: 12
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumWidth: 0
                    Symbol {
                        Layout.preferredWidth: 24
                        name: row.file.tableSymbol || "doc"
                        size: 16
                        color: Theme.palette.action
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Text {
                            Layout.fillWidth: true
                            text: row.file.filename || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.palette.text
                        }
                        Text {
                            visible: !row.wide
                            Layout.fillWidth: true
                            text: row.file.conversation || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 10
                            color: Theme.palette.secondaryText
                        }
                    }
                }
                Text {
                    Layout.preferredWidth: 65
                    horizontalAlignment: Text.AlignRight
                    text: row.file.sizeText || ""
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
                Text {
                    visible: row.wide
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumWidth: 0
                    text: row.file.conversation || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
                Text {
                    visible: row.wide
                    Layout.preferredWidth: 80
                    horizontalAlignment: Text.AlignRight
                    text: row.file.dateText || ""
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
                Symbol {
                    Layout.preferredWidth: 24
                    name: "arrow.up.right"
                    size: 14
                    color: Theme.palette.action
                }
            }
            onClicked: row.feed.open(row.file.messageID)
        }
        FileDownloadButton {
            feed: row.feed
            attachmentID: row.file.attachmentID || ""
            filename: row.file.filename || ""
        }
    }
}
