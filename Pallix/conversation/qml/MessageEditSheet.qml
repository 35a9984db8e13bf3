import QtQuick
import QtQuick.Controls
import Pallix

// Editing a message's Markdown source in place; saved through the store, closed on success.
PallixSheet {
    id: sheet
    objectName: "editSheet"
    property MessageActionsModel actions
    property string originalText

    title: "Edit message"
    parent: Overlay.overlay
    anchors.centerIn: parent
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

    padding: 20
    topPadding: 12
    cardColor: Theme.palette.canvas

    contentItem: Column {
        spacing: 12
        padding: 4
        PallixTextArea {
            id: editor
            objectName: "editText"
            width: sheet.availableWidth - 8
            height: Math.max(140, implicitHeight)
            leftPadding: 10
            rightPadding: 10
            topPadding: 10
            bottomPadding: 10
            cornerRadius: 10
            textFormat: TextEdit.PlainText
            font.pixelSize: 15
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

    header: Label {
        text: sheet.title
        textFormat: Text.PlainText
        leftPadding: sheet.leftPadding
        topPadding: 20
        font.pixelSize: Theme.headlineSize + 2
        font.weight: Font.DemiBold
        color: Theme.palette.text
    }

    // Cancel first, Save last and filled, as the desktop orders a dialog's buttons.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 18
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: sheet.rightPadding
            spacing: 10
            PallixDialogButton {
                objectName: "cancelEdit"
                text: "Cancel"
                enabled: !sheet.actions.editSaving
                onClicked: sheet.close()
            }
            PallixDialogButton {
                objectName: "saveEdit"
                text: "Save"
                primary: true
                // Reads the state first so that the binding follows it, then asks the model.
                enabled: !sheet.actions.editSaving && sheet.actions.messageText !== undefined
                         && sheet.actions.editCanSave(editor.text)
                onClicked: sheet.actions.saveEdit(editor.text)
            }
        }
    }

    // Saves the text as typed (the model trims it).
    function save() { actions.saveEdit(editor.text) }
}
