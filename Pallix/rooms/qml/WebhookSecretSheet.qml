import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Shows a webhook's secret address once, with a ready-made test command. It closes only through
// "I have copied it"; the address lives in the pane's model until then and nowhere else.
PallixSheet {
    id: sheet
    objectName: "webhookSecretSheet"
    property string url
    property string command
    signal copyRequested(string text)
    signal done()

    anchors.centerIn: parent
    closePolicy: Popup.NoAutoClose
    width: Math.min(520, parent ? parent.width - 32 : 520)
    padding: 20

    contentItem: ColumnLayout {
        spacing: 16
        Text {
            Layout.fillWidth: true
            text: "Copy this URL now"
            textFormat: Text.PlainText
            font.pixelSize: Theme.title2Size
            font.weight: Font.DemiBold
            color: Theme.palette.text
        }
        Text {
            Layout.fillWidth: true
            text: "It is shown only once. Treat it like a password; rotating it stops the old URL immediately."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.secondaryText
        }
        WebhookCopyBlock {
            objectName: "webhookURLBlock"
            Layout.fillWidth: true
            title: "Webhook URL"
            value: sheet.url
            onCopy: (text) => sheet.copyRequested(text)
        }
        WebhookCopyBlock {
            objectName: "webhookCommandBlock"
            Layout.fillWidth: true
            title: "Try it"
            value: sheet.command
            onCopy: (text) => sheet.copyRequested(text)
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            PallixPrimaryButton {
                objectName: "copiedButton"
                text: "I have copied it"
                onClicked: sheet.done()
            }
        }
    }
}
