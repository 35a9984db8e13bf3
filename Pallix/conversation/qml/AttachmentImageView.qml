pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// One image attachment in place: loading, unavailable, failed with a retry, or the image, which
// opens the full-size preview. As a tile (`thumbnail`) it fills its container, without the name.
Column {
    id: view
    property var attachment
    property bool thumbnail: false
    property AccountStore accounts: Environment.accounts
    readonly property alias loadState: image.loadState
    readonly property alias imageItem: image

    spacing: 6

    Connections {
        target: view.accounts
        function onAccountChanged() { preview.active = false }
    }

    Item {
        id: area
        readonly property size natural: image.imageSize
        readonly property real scale: natural.width > 0
            ? Math.min(1, 580 / natural.width, 350 / natural.height, view.width / natural.width) : 1
        width: view.thumbnail ? view.width
             : image.loadState === "image" ? Math.round(natural.width * scale)
             : image.loadState === "loading" ? 220 : Math.min(view.width, stateContent.implicitWidth)
        height: view.thumbnail ? Math.max(144, view.height)
              : image.loadState === "image" ? Math.round(natural.height * scale)
              : image.loadState === "loading" ? 160 : stateContent.implicitHeight

        AttachmentImageItem {
            id: image
            objectName: "attachmentImage"
            anchors.fill: area
            visible: loadState === "image"
            accounts: view.accounts
            attachmentID: view.attachment.id
            status: view.attachment.status
            previewReady: !!view.attachment.previewReady
            fill: view.thumbnail
            radius: 10
        }
        AbstractButton {
            anchors.fill: parent
            visible: image.loadState === "image"
            Accessible.name: "Open " + view.attachment.filename + " at full size"
            onClicked: preview.active = true
            background: null
        }
        Rectangle {
            anchors.fill: parent
            visible: image.loadState !== "image"
            radius: 10
            color: Theme.palette.fill
        }
        Column {
            id: stateContent
            visible: image.loadState !== "image"
            x: image.loadState === "loading" ? (area.width - width) / 2 : 0
            y: image.loadState === "loading" ? (area.height - height) / 2 : 0
            padding: 12
            spacing: 8
            BusyIndicator {
                visible: image.loadState === "loading"
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28
                height: 28
            }
            Label {
                visible: image.loadState === "loading"
                text: "Loading image…"
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
            Row {
                visible: image.loadState === "unavailable" || image.loadState === "error"
                spacing: 6
                Symbol {
                    name: "photo"
                    size: 13
                    color: Theme.palette.secondaryText
                }
                Label {
                    objectName: "imageMessage"
                    text: image.loadState === "unavailable"
                          ? "Image unavailable (" + view.attachment.status + ")" : image.errorText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
            }
            Button {
                objectName: "retryImage"
                visible: image.loadState === "error"
                text: "Retry image"
                flat: true
                palette.buttonText: Theme.palette.action
                onClicked: image.retry()
            }
        }
    }

    Label {
        visible: !view.thumbnail
        width: Math.min(implicitWidth, view.width)
        text: view.attachment.filename
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: Theme.palette.secondaryText
    }

    // The full-size preview, made while it is open.
    Instantiator {
        id: preview
        active: false
        delegate: AttachmentImagePreview {
            parent: view.Overlay.overlay
            attachment: view.attachment
            thumbnail: image.image
            accounts: view.accounts
            onClosed: preview.active = false
            Component.onCompleted: open()
        }
    }
}
