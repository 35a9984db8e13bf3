import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A modal dialog in the app's look with the desktop's button order: Cancel first, the action
// last and default (Enter). Without an action text it is an alert with one "OK" button.
PallixSheet {
    id: dialog
    property string message
    property string actionText
    property string cancelText: actionText.length > 0 ? "Cancel" : "OK"
    property bool destructive: false
    property bool actionEnabled: true
    // The action closes the dialog unless the owner closes it itself (after a request, say).
    property bool closesOnAction: true
    readonly property alias actionButton: actionButton
    readonly property alias cancelButton: cancelButton
    signal actionTriggered()

    // Centred on its parent: the window-wide item it is declared in, or the overlay.
    anchors.centerIn: parent
    focus: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    padding: 22
    topPadding: 10
    bottomPadding: 18
    font.pixelSize: Theme.bodySize
    onOpened: (actionButton.visible ? actionButton : cancelButton).forceActiveFocus()

    background: Rectangle {
        radius: 14
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: -6
            radius: parent.radius
            color: Theme.dark ? Qt.rgba(0, 0, 0, 0.4) : Qt.rgba(0.078, 0.227, 0.353, 0.12)
        }
    }
    header: Label {
        text: dialog.title
        visible: text.length > 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        leftPadding: dialog.leftPadding
        rightPadding: dialog.rightPadding
        topPadding: 20
        font.pixelSize: Theme.headlineSize + 2
        font.weight: Font.DemiBold
        color: Theme.palette.text
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + dialog.bottomPadding
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: dialog.rightPadding
            anchors.top: parent.top
            spacing: 10
            PallixDialogButton {
                id: cancelButton
                objectName: "dialogCancel"
                text: dialog.cancelText
                primary: dialog.actionText.length === 0
                onClicked: dialog.reject()
            }
            PallixDialogButton {
                id: actionButton
                objectName: "dialogAction"
                visible: dialog.actionText.length > 0
                text: dialog.actionText
                primary: true
                destructive: dialog.destructive
                enabled: dialog.actionEnabled
                onClicked: {
                    dialog.actionTriggered()
                    if (dialog.closesOnAction)
                        dialog.accept()
                }
            }
        }
    }

    Label {
        width: dialog.availableWidth
        visible: dialog.message.length > 0
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySize
        lineHeight: 1.15
        color: Theme.palette.secondaryText
    }
}
