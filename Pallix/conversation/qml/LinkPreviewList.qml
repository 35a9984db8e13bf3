pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The previews of the links in a message: at most three cards; no space at all without any.
Column {
    id: list
    property string messageID
    property string text
    property bool deleted: false
    // False while the message is off screen (a row the list keeps ready beyond its edges).
    property bool active: true
    property AccountStore accounts: Environment.accounts
    readonly property alias previews: previewsModel.previews

    spacing: 8
    topPadding: previewsModel.previews.length > 0 ? 8 : 0
    bottomPadding: topPadding

    LinkPreviewsModel {
        id: previewsModel
        accounts: list.accounts
        messageID: list.messageID
        text: list.text
        deleted: list.deleted
        active: list.active
    }

    Repeater {
        model: previewsModel.previews
        delegate: PallixPanel {
            id: card
            required property var modelData
            objectName: "linkPreviewCard"
            width: Math.min(580, list.width)
            height: Math.max(texts.implicitHeight, thumbnail.hasImage ? 120 : 0)
            Accessible.role: Accessible.Link
            Accessible.name: modelData.title

            TapHandler { onTapped: MessageLinkRouter.open(card.modelData.url, Environment) }
            HoverHandler { cursorShape: Qt.PointingHandCursor }

            LinkPreviewThumbnail {
                id: thumbnail
                width: hasImage ? 100 : 0
                height: 120
                accounts: list.accounts
                messageID: list.messageID
                thumbnailPath: card.modelData.thumbnailPath
            }
            Column {
                id: texts
                x: thumbnail.width
                width: card.width - thumbnail.width
                padding: 12
                spacing: 6
                Label {
                    width: parent.width - 24
                    text: card.modelData.host
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.palette.secondaryText
                }
                Label {
                    width: parent.width - 24
                    text: card.modelData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                }
                Label {
                    visible: card.modelData.description !== ""
                    width: parent.width - 24
                    text: card.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
            }
        }
    }
}
