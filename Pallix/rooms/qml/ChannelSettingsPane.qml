import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The settings of a channel: name, topic and visibility with Save and Discard, then archive or
// reopen and delete. The form starts again from the stored room whenever its identity changes.
Item {
    id: pane
    objectName: "channelSettingsPane"
    property string roomID
    property string identity
    property PallixStore store: Environment.store
    readonly property alias model: form
    property bool confirmingDelete: false

    implicitHeight: column.implicitHeight
    // A new identity (a save, an archive, a sync) starts the form again from the stored room.
    onIdentityChanged: {
        pane.confirmingDelete = false
        form.roomID = pane.roomID
    }
    Component.onCompleted: form.roomID = pane.roomID

    ChannelSettingsModel {
        id: form
        store: pane.store
    }

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            ChannelSettingsLabel {
                Layout.fillWidth: true
                text: "Name"
                counter: form.nameLength + "/80"
            }
            PallixField {
                id: nameField
                objectName: "channelNameField"
                Layout.fillWidth: true
                implicitHeight: 32
                placeholderText: "Channel name"
                font.pixelSize: 13
                text: form.name
                onTextEdited: {
                    form.name = text
                    if (text !== form.name)
                        text = form.name
                }
            }
            Text {
                text: form.addressLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.palette.mutedText
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            ChannelSettingsLabel {
                Layout.fillWidth: true
                text: "Topic"
                counter: form.topicLength + "/280"
            }
            PallixTextArea {
                id: topicField
                objectName: "channelTopicField"
                Layout.fillWidth: true
                Layout.minimumHeight: 52
                placeholderText: "What belongs here?"
                font.pixelSize: 13
                text: form.topic
                onTextChanged: {
                    if (text === form.topic)
                        return
                    form.topic = text
                    if (text !== form.topic)
                        text = form.topic
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "Visibility"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.palette.text
            }
            AbstractButton {
                id: visibilityButton
                objectName: "channelVisibility"
                Layout.fillWidth: true
                implicitHeight: 32
                onClicked: visibilityMenu.popup(visibilityButton, 0, visibilityButton.height + 4)
                background: Rectangle {
                    radius: 8
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.outline
                }
                contentItem: RowLayout {
                    Text {
                        Layout.fillWidth: true
                        leftPadding: 10
                        text: form.visibilityLabel
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.palette.text
                    }
                    Symbol {
                        Layout.rightMargin: 10
                        name: "chevron.up.chevron.down"
                        size: 12
                        font.weight: Font.DemiBold
                        color: Theme.palette.mutedText
                    }
                }
                PallixMenu {
                    id: visibilityMenu
                    PallixMenuItem {
                        text: "Public \u2014 anyone can join"
                        symbol: form.visibility === "public" ? "checkmark" : ""
                        onTriggered: form.visibility = "public"
                    }
                    PallixMenuItem {
                        text: "Private \u2014 invitation only"
                        symbol: form.visibility === "private" ? "checkmark" : ""
                        onTriggered: form.visibility = "private"
                    }
                }
            }
        }

        Row {
            Layout.fillWidth: true
            visible: form.error !== ""
            spacing: 5
            Symbol {
                name: "exclamationmark.circle"
                size: 13
                color: Theme.palette.danger
            }
            Text {
                width: parent.width - 18
                text: form.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.danger
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            spacing: 10
            Button {
                objectName: "discardButton"
                visible: form.hasChanges
                text: "Discard"
                flat: true
                font.pixelSize: Theme.footnoteSize
                palette.buttonText: Theme.palette.secondaryText
                onClicked: form.discard()
            }
            PallixPrimaryButton {
                objectName: "saveButton"
                Layout.fillWidth: true
                controlSize: "small"
                text: form.isSaving ? "Saving…" : "Save"
                enabled: form.canSave
                onClicked: form.save()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }
        ChannelSettingsActionRow {
            Layout.fillWidth: true
            title: form.isArchived ? "Reopen channel" : "Archive channel"
            detail: form.isArchived ? "Allows new messages again." : "Keeps the history, but stops new messages."
            buttonText: form.isArchived ? (form.isArchiving ? "Reopening…" : "Reopen")
                                        : (form.isArchiving ? "Archiving…" : "Archive")
            buttonEnabled: !form.isBusy
            onTriggered: form.toggleArchived()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }
        ChannelSettingsActionRow {
            Layout.fillWidth: true
            title: "Delete channel"
            detail: "Removes all messages and files."
            buttonText: form.isDeleting ? "Deleting…" : "Delete"
            destructive: true
            buttonEnabled: !form.isBusy
            onTriggered: pane.confirmingDelete = true
        }
    }

    PallixDialog {
        objectName: "deleteChannelConfirmation"
        parent: Overlay.overlay
        visible: pane.confirmingDelete
        title: form.deleteTitle
        message: "This permanently deletes its messages and files."
        actionText: "Delete"
        destructive: true
        onActionTriggered: form.deleteChannel()
        onClosed: pane.confirmingDelete = false
    }
}
