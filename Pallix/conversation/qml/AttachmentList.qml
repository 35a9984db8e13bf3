pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// A message's attachments in its order: images in place, other files as a row with their size.
Column {
    id: list
    // TimelineModel's attachment values.
    property var attachments: []

    topPadding: 4
    spacing: 6

    Repeater {
        model: list.attachments
        // One attachment: an image in place, or a file row; only the one it is gets made.
        delegate: Column {
            id: entry
            required property var modelData
            readonly property bool isImage: !!modelData.isImage
            Repeater {
                model: entry.isImage ? 1 : 0
                delegate: AttachmentImageView {
                    width: list.width
                    attachment: entry.modelData
                }
            }
            Repeater {
                model: entry.isImage ? 0 : 1
                delegate: Rectangle {
                    objectName: "fileRow"
                    width: Math.min(fileContent.implicitWidth + 20, list.width)
                    height: fileContent.implicitHeight + 12
                    radius: 8
                    color: Theme.palette.fill
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Attachment " + entry.modelData.filename
                    Row {
                        id: fileContent
                        x: 10
                        y: 6
                        spacing: 6
                        Symbol {
                            name: "paperclip"
                            size: 12
                            color: Theme.palette.secondaryText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, list.width - 20 - 18 - size.implicitWidth - 12)
                            text: entry.modelData.filename
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: 13
                            color: Theme.palette.secondaryText
                        }
                        Label {
                            id: size
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.sizeText
                            font.pixelSize: 11
                            color: Theme.palette.mutedText
                        }
                    }
                }
            }
        }
    }
}
