pragma ComponentBehavior: Bound
import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// Registration with a code, as a sheet over the sign-in screen. Each opening starts afresh with
// the address typed on the sign-in screen.
PallixSheet {
    id: sheet
    property string server
    // The registration view lives while the sheet is open: each opening starts afresh.
    property bool showsView: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 520, 520)
    // As tall as the card needs: no empty band under it.
    height: Math.min(parent ? parent.height - 48 : 640, content.implicitHeight + 8)
    focus: true
    closePolicy: Popup.NoAutoClose

    cardColor: Theme.palette.canvas

    onAboutToShow: sheet.showsView = true
    onClosed: sheet.showsView = false

    function cancel() {
        const view = registration.count > 0 ? registration.itemAt(0) as CodeRegistrationView : null
        if (view)
            view.model.cancel()
        else
            sheet.close()
    }

    contentItem: ColumnLayout {
        id: content
        spacing: 0

        // Escape is Cancel: it clears the error too.
        Shortcut {
            sequence: "Escape"
            enabled: sheet.visible
            onActivated: sheet.cancel()
        }

        // The title centred over the whole sheet, Cancel at the leading side.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(cancelButton.implicitHeight, title.implicitHeight) + 24
            PallixDialogButton {
                id: cancelButton
                objectName: "registrationCancel"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onClicked: sheet.cancel()
            }
            Label {
                id: title
                anchors.centerIn: parent
                text: "Register"
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
        }
        Repeater {
            id: registration
            model: sheet.showsView ? 1 : 0
            delegate: CodeRegistrationView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                server: sheet.server
                onDismissed: sheet.close()
            }
        }
    }
}
