import QtQuick
import QtQuick.Controls
import Pallix

// One file as a card: the image or a symbol of its kind, then name, type and size, conversation,
// date, "Open message" and the download.
PallixPanel {
    id: card
    required property var file
    required property OverviewFeed feed

    Accessible.name: file.filename
    Column {
        width: card.width
        Rectangle {
            width: parent.width
            height: 144
            color: card.file.isImage ? Theme.palette.fill : Qt.alpha(Theme.palette.action, 0.06)
            ViewLoader {
                anchors.fill: parent
                active: card.file.isImage
                subject: card.file.attachment
                sourceComponent: AttachmentImageView {
                    attachment: (parent as ViewLoader).subject
                    thumbnail: true
                    height: 144
                }
            }
            Symbol {
                anchors.centerIn: parent
                visible: !card.file.isImage
                name: card.file.cardSymbol
                size: 36
                font.weight: Font.Light
                color: Theme.palette.action
            }
        }
        Column {
            x: 12
            width: parent.width - 24
            topPadding: 12
            spacing: 7
            Text {
                width: parent.width
                height: 36
                text: card.file.filename
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                width: parent.width
                text: card.file.typeText + " \u00b7 " + card.file.sizeText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.palette.secondaryText
            }
            Text {
                width: parent.width
                text: card.file.conversation
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
            Item {
                width: parent.width
                height: 36
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.file.dateText
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    AbstractButton {
                        id: open
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: openLabel.implicitWidth + 12
                        implicitHeight: 32
                        hoverEnabled: true
                        Accessible.name: "Open message"
                        Accessible.role: Accessible.Button
                        background: Rectangle {
                            radius: 8
                            color: open.hovered ? Qt.alpha(Theme.palette.action, 0.08) : "transparent"
                        }
                        contentItem: Item {
                            Row {
                                id: openLabel
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Open message"
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Theme.palette.action
                                }
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "arrow.up.right"
                                    size: 12
                                    color: Theme.palette.action
                                }
                            }
                        }
                        onClicked: card.feed.open(card.file.messageID)
                    }
                    FileDownloadButton {
                        feed: card.feed
                        attachmentID: card.file.attachmentID
                        filename: card.file.filename
                    }
                }
            }
        }
    }
}
