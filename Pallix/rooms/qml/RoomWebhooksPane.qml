pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The incoming webhooks of a channel: the list with each webhook's switch, rate and actions, the
// form that creates one, the rotate and revoke confirmations, and the one-time secret sheet.
Item {
    id: pane
    objectName: "webhooksPane"
    property string roomID
    property PallixStore store: Environment.store
    readonly property alias model: hooks

    implicitHeight: column.implicitHeight

    WebhooksPaneModel {
        id: hooks
        store: pane.store
        roomID: pane.roomID
        active: pane.visible
    }

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5
            Text {
                Layout.fillWidth: true
                text: "External systems can post messages to this channel."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.palette.secondaryText
            }
            AbstractButton {
                id: documentationLink
                visible: String(hooks.documentationURL) !== ""
                hoverEnabled: true
                onClicked: hooks.openDocumentation()
                Accessible.role: Accessible.Link
                Accessible.name: "API documentation"
                background: Item {}
                contentItem: Row {
                    spacing: 4
                    Text {
                        text: "API documentation"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        font.underline: documentationLink.hovered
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
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Existing webhooks".toUpperCase()
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.palette.mutedText
            }
            Row {
                visible: hooks.isLoading
                spacing: 7
                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Loading…"
                    font.pixelSize: Theme.footnoteSize
                    color: Theme.palette.secondaryText
                }
            }
            Text {
                visible: !hooks.isLoading && hooks.webhooks.count === 0
                text: "Nothing posts into this channel yet."
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.secondaryText
            }
            Repeater {
                model: hooks.isLoading ? null : hooks.webhooks
                delegate: WebhookRow {
                    Layout.fillWidth: true
                    onToggle: (id, on) => hooks.setEnabled(id, on)
                    onChooseRate: (id, rate) => hooks.setWebhookRate(id, rate)
                    onRotate: (id) => hooks.requestRotate(id)
                    onRevoke: (id) => hooks.requestRevoke(id)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7
            Text {
                text: "New webhook".toUpperCase()
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.palette.mutedText
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Name"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.palette.text
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: hooks.nameLength + "/80"
                    font.pixelSize: 11
                    color: Theme.palette.mutedText
                }
            }
            PallixField {
                id: nameField
                objectName: "webhookNameField"
                Layout.fillWidth: true
                implicitHeight: 32
                placeholderText: "Name"
                font.pixelSize: 13
                text: hooks.name
                onTextEdited: {
                    hooks.name = text
                    if (text !== hooks.name)
                        text = hooks.name
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                AbstractButton {
                    id: formRate
                    objectName: "webhookFormRate"
                    Accessible.name: "Rate limit " + hooks.rateLabel(hooks.rate)
                    onClicked: formRateMenu.popup(formRate, 0, formRate.height + 4)
                    background: Item {}
                    contentItem: WebhookRateMenuLabel {
                        text: hooks.rateLabel(hooks.rate)
                    }
                    PallixMenu {
                        id: formRateMenu
                    }
                    Instantiator {
                        model: hooks.rates
                        delegate: PallixMenuItem {
                            required property int modelData
                            text: hooks.rateLabel(modelData)
                            symbol: modelData === hooks.rate ? "checkmark" : ""
                            onTriggered: hooks.rate = modelData
                        }
                        onObjectAdded: (index, object) => formRateMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => formRateMenu.removeItem(object)
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                PallixPrimaryButton {
                    objectName: "createWebhookButton"
                    controlSize: "small"
                    text: hooks.isCreating ? "Creating…" : "Create"
                    enabled: hooks.canCreate
                    onClicked: hooks.create()
                }
            }
        }

        Row {
            Layout.fillWidth: true
            visible: hooks.error !== ""
            spacing: 5
            Symbol {
                name: "exclamationmark.circle"
                size: 13
                color: Theme.palette.danger
            }
            Text {
                width: parent.width - 18
                text: hooks.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.danger
            }
        }
    }

    PallixDialog {
        objectName: "rotateConfirmation"
        parent: Overlay.overlay
        visible: hooks.rotatingID !== ""
        title: "Rotate secret?"
        message: "The old URL stops working immediately."
        actionText: "Rotate"
        destructive: true
        onActionTriggered: hooks.confirmRotate()
        onRejected: hooks.cancelConfirmation()
    }
    PallixDialog {
        objectName: "revokeConfirmation"
        parent: Overlay.overlay
        visible: hooks.revokingID !== ""
        title: "Revoke webhook?"
        message: "It stops working immediately. Existing messages stay."
        actionText: "Revoke"
        destructive: true
        onActionTriggered: hooks.confirmRevoke()
        onRejected: hooks.cancelConfirmation()
    }
    WebhookSecretSheet {
        parent: Overlay.overlay
        visible: hooks.revealed
        url: hooks.revealedURL
        command: hooks.revealedCommand
        onCopyRequested: (text) => hooks.copyToClipboard(text)
        onDone: hooks.closeSecret()
    }
}
