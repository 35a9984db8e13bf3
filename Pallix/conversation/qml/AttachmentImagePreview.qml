import QtQuick
import QtQuick.Controls
import Pallix

// The large view of an image attachment: the inline image at once, then the full-size file.
Dialog {
    id: sheet
    objectName: "imagePreview"
    property var attachment
    property var thumbnail
    property AccountStore accounts

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    width: parent ? Math.max(480, Math.min(900, parent.width - 40)) : 900
    height: parent ? Math.max(360, Math.min(700, parent.height - 40)) : 700
    closePolicy: Popup.CloseOnEscape

    background: Rectangle { color: Theme.palette.canvas; radius: 12 }

    header: Rectangle {
        height: 60
        color: Theme.palette.surface
        radius: 12
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.attachment.filename
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.palette.text
        }
        PallixIconButton {
            id: close
            symbolWeight: Font.DemiBold
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            symbol: "xmark"
            tint: Theme.palette.text
            help: "Close image preview"
            showsHelp: false
            onClicked: sheet.close()
        }
    }

    contentItem: Column {
        AttachmentImageItem {
            id: full
            objectName: "fullImage"
            width: sheet.availableWidth - 24
            x: 12
            y: 12
            height: sheet.availableHeight - 24 - footerRow.height
            accounts: sheet.accounts
            attachmentID: sheet.attachment.id
            status: sheet.attachment.status
            fullSize: true
            placeholder: sheet.thumbnail
            Accessible.role: Accessible.Graphic
            Accessible.name: sheet.attachment.filename
        }
        Row {
            id: footerRow
            padding: 12
            spacing: 8
            height: full.loading || full.errorText !== "" ? implicitHeight : 0
            BusyIndicator {
                visible: full.loading
                running: visible
                width: 20
                height: 20
            }
            Label {
                visible: full.loading
                text: "Loading full image…"
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
            Label {
                visible: !full.loading && full.errorText !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: full.errorText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
            Button {
                visible: !full.loading && full.errorText !== ""
                text: "Retry image"
                onClicked: full.retry()
            }
        }
    }
}
