import QtQuick
import QtQuick.Controls
import Pallix

// Editing a message's Markdown source in place; saved through the store, closed on success.
Dialog {
    id: sheet
    objectName: "editSheet"
    property MessageActionsModel actions
    property string originalText

    title: "Edit message"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.max(420, Math.min(560, parent ? parent.width - 40 : 560))
    height: Math.max(220, implicitHeight)
    closePolicy: actions.editSaving ? Popup.NoAutoClose : Popup.CloseOnEscape
    // The text is taken once: later copies of the message must not overwrite what is typed.
    Component.onCompleted: {
        actions.resetEdit()
        editor.text = originalText
    }
    onOpened: editor.forceActiveFocus()

    Connections {
        target: sheet.actions
        function onEditSaved() { sheet.close() }
    }

    background: Rectangle {
        radius: 12
        color: Theme.palette.canvas
        border.width: 1
        border.color: Theme.palette.line
    }

    contentItem: Column {
        spacing: 12
        padding: 4
        Rectangle {
            width: sheet.availableWidth - 8
            height: Math.max(140, editor.implicitHeight + 20)
            radius: 10
            color: Theme.palette.surface
            border.width: 1
            border.color: Theme.palette.line
            TextArea {
                id: editor
                objectName: "editText"
                x: 10
                y: 10
                width: parent.width - 20
                height: parent.height - 20
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 15
                color: Theme.palette.text
                background: null
                padding: 0
            }
        }
        Label {
            width: sheet.availableWidth - 8
            text: sheet.actions.editHint
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.palette.secondaryText
        }
        Row {
            visible: sheet.actions.editFailure !== ""
            spacing: 6
            Symbol {
                name: "exclamationmark.circle"
                size: 13
                color: Theme.palette.danger
            }
            Label {
                objectName: "editFailure"
                text: sheet.actions.editFailure
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.danger
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Cancel"
            enabled: !sheet.actions.editSaving
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: sheet.close()
        }
        Button {
            objectName: "saveEdit"
            text: "Save"
            highlighted: true
            // Reads the state first so that the binding follows it, then asks the model.
            enabled: !sheet.actions.editSaving && sheet.actions.messageText !== undefined
                     && sheet.actions.editCanSave(editor.text)
            onClicked: sheet.actions.saveEdit(editor.text)
        }
    }

    // Saves the text as typed (the model trims it).
    function save() { actions.saveEdit(editor.text) }
}
