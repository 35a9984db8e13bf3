import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// Registration with a code, as a sheet over the sign-in screen. Each opening starts afresh with
// the address typed on the sign-in screen.
Popup {
    id: sheet
    property string server

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 520, 520)
    height: Math.min(parent ? parent.height - 48 : 640, content.implicitHeight + 96)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 14
        color: Theme.palette.canvas
        border.width: 1
        border.color: Theme.palette.line
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.28) }

    onAboutToShow: loader.active = true
    onClosed: loader.active = false

    contentItem: ColumnLayout {
        id: content
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Button {
                text: "Cancel"
                flat: true
                onClicked: loader.item ? loader.item.model.cancel() : sheet.close()
            }
            Label {
                text: "Register"
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Item { implicitWidth: 72 }
        }
        Loader {
            id: loader
            active: false
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: CodeRegistrationView {
                server: sheet.server
                onDismissed: sheet.close()
            }
        }
    }
}
