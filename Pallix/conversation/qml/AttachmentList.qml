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
        delegate: Loader {
            id: entry
            required property var modelData
            sourceComponent: entry.modelData.isImage ? imageRow : fileRow
            Component {
                id: imageRow
                AttachmentImageView {
                    width: list.width
                    attachment: entry.modelData
                }
            }
            Component {
                id: fileRow
                Rectangle {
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
