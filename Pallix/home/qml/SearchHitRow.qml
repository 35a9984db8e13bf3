import QtQuick
import QtQuick.Controls
import Pallix

// One hit of the search screen: who wrote it, where and when, the message's text with the query's
// words marked (the Space's text stays plain text, never markup), and its first two files.
PallixPanel {
    id: row
    property var sender
    property string senderName
    property string roomText
    property string timeText
    property bool deleted: false
    property string text
    property var highlights: []
    property var attachments: []
    readonly property alias bodyItem: body

    implicitWidth: 560
    implicitHeight: content.implicitHeight + 28

    Row {
        id: content
        x: 14
        y: 14
        width: row.width - 28
        spacing: 10

        AvatarView {
            user: row.sender
            size: 34
            presenceRing: Theme.palette.canvas
        }
        Column {
            width: content.width - 44
            spacing: 4

            Item {
                width: parent.width
                implicitHeight: Math.max(name.implicitHeight, time.implicitHeight)
                Row {
                    anchors.left: parent.left
                    anchors.right: time.left
                    anchors.rightMargin: 4
                    spacing: 5
                    clip: true
                    Text {
                        id: name
                        text: row.senderName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width * 0.55)
                        font.pixelSize: Theme.subheadlineSize + 1
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                    Text {
                        anchors.baseline: name.baseline
                        text: row.roomText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width - name.width - 5)
                        maximumLineCount: 1
                        font.pixelSize: 11
                        color: Theme.palette.secondaryText
                    }
                }
                Text {
                    id: time
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                }
            }

            Text {
                visible: row.deleted
                width: parent.width
                text: "This message was deleted."
                font.pixelSize: Theme.subheadlineSize + 1
                font.italic: true
                color: Theme.palette.secondaryText
            }
            // At most three lines of the message; a longer one is cut after the third.
            Item {
                visible: !row.deleted
                width: parent.width
                height: Math.min(body.contentHeight, bodyMetrics.height * 3 + 2)
                clip: true
                TextEdit {
                    id: body
                    objectName: "hitText"
                    width: parent.width
                    text: row.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: false
                    activeFocusOnPress: false
                    // Only shows the text: a click on it belongs to the row around it, which opens the hit.
                    enabled: false
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: Theme.subheadlineSize + 1
                    color: Theme.palette.secondaryText
                }
                FontMetrics {
                    id: bodyMetrics
                    font: body.font
                }
                HitHighlighter {
                    textDocument: body.textDocument
                    ranges: row.highlights
                    background: Qt.alpha(Theme.palette.mint, 0.35)
                    foreground: Theme.palette.text
                }
            }

            Repeater {
                model: row.attachments
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    // The column the repeater fills is the chip's parent.
                    readonly property real columnWidth: chip.parent ? chip.parent.width : 0
                    width: Math.min(chipContent.implicitWidth + 18, chip.columnWidth)
                    height: chipContent.implicitHeight + 8
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.palette.line
                    Row {
                        id: chipContent
                        x: 9
                        y: 4
                        spacing: 6
                        Symbol {
                            name: "doc"
                            size: 12
                            color: Theme.palette.secondaryText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.filename
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            width: Math.min(implicitWidth, chip.columnWidth - 96)
                            font.pixelSize: 11
                            color: Theme.palette.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.sizeText
                            font.pixelSize: 10
                            color: Theme.palette.mutedText
                        }
                    }
                }
            }
        }
    }
}
