pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The strip of the hover toolbar: react, reply in thread, save, copy, edit, delete.
Item {
    id: row
    property MessageActionsModel actions
    // What the message offers, from its row.
    property bool canOpenThread: false
    property bool canEdit: false
    property bool canDelete: false
    property bool showReactions: false
    signal showReactionsRequested(bool open)
    signal openThread()
    signal edit()
    signal remove()

    implicitWidth: items.implicitWidth + 4
    implicitHeight: items.implicitHeight + 4

    HoverHandler {
        onHoveredChanged: HoverToolbarPresenter.toolbarHovered(hovered)
    }
    Component.onCompleted: row.actions.loadSavedIDs()

    SoftShadow {
        x: -blur
        y: -blur + 2
        width: row.width + 2 * blur
        height: row.height + 2 * blur
        blur: 5
        cornerRadius: 10
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 10
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
    }

    Row {
        id: items
        x: 2
        y: 2
        spacing: 2

        PallixIconButton {
            id: reactButton
            objectName: "addReaction"
            symbol: "face.smiling"
            help: "Add a reaction"
            onClicked: row.showReactionsRequested(!row.showReactions)
            // Made when it opens: most toolbars come and go without it.
            Instantiator {
                active: row.showReactions
                delegate: PallixPopup {
                    objectName: "toolbarPickerPopup"
                    parent: reactButton
                    visible: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                    onClosed: if (row.showReactions) row.showReactionsRequested(false)
                    contentItem: ReactionPicker {
                        objectName: "toolbarPicker"
                        actions: row.actions
                        onCloseRequested: row.showReactionsRequested(false)
                    }
                    background: PallixOutline { radius: 12 }
                }
            }
        }
        PallixIconButton {
            objectName: "replyInThread"
            symbolWeight: Font.DemiBold
            visible: row.canOpenThread
            symbol: "arrowshape.turn.up.left"
            help: "Reply in thread"
            onClicked: row.openThread()
        }
        PallixIconButton {
            symbolWeight: Font.DemiBold
            // The identifier assistive and automation tools find it by.
            objectName: row.actions.saveIdentifier
            symbol: row.actions.saveSymbol
            help: row.actions.saveTitle
            enabled: row.actions.saveEnabled
            onClicked: row.actions.toggleSaved()
        }
        PallixIconButton {
            objectName: "copyText"
            symbol: "doc.on.doc"
            help: "Copy text"
            showsHelp: false
            enabled: row.actions.messageText !== ""
            onClicked: row.actions.copyText()
        }
        PallixIconButton {
            objectName: "editMessage"
            symbolWeight: Font.DemiBold
            visible: row.canEdit
            symbol: "pencil"
            help: "Edit message"
            onClicked: row.edit()
        }
        PallixIconButton {
            objectName: "deleteMessage"
            symbolWeight: Font.DemiBold
            visible: row.canDelete
            symbol: "trash"
            tint: Theme.palette.danger
            help: "Delete message"
            onClicked: row.remove()
        }
    }
}
