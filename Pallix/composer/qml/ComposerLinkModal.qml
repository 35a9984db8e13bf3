import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The "Add link" sheet: the address field with its error, Cancel and Add link.
Popup {
    id: modal
    property ComposerFormatting model
    readonly property alias addressField: field

    modal: true
    dim: true
    focus: true
    // Closed only by its own buttons.
    closePolicy: Popup.NoAutoClose
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.max(340, Math.min(420, parent ? Math.min(390, parent.width - 40) : 390))
    padding: 24

    onOpened: field.forceActiveFocus()

    background: Rectangle {
        color: Theme.palette.page
        radius: 12
        border.width: 1
        border.color: Theme.palette.line
    }

    contentItem: ColumnLayout {
        spacing: 18

        ColumnLayout {
            spacing: 5
            Layout.fillWidth: true
            Text {
                text: qsTr("Add link")
                textFormat: Text.PlainText
                font.family: Theme.displayFont
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                text: qsTr("Paste a web or email address. Selected text becomes the link label.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadlineSize
                color: Theme.palette.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 7
            Layout.fillWidth: true
            Text {
                text: qsTr("Address")
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            PallixField {
                id: field
                objectName: "linkAddressField"
                Layout.fillWidth: true
                implicitHeight: 40
                leftPadding: 12
                rightPadding: 12
                cornerRadius: 10
                invalid: modal.model ? modal.model.hasLinkError : false
                text: modal.model ? modal.model.linkURL : ""
                placeholderText: "https://example.com"
                font.pixelSize: 15
                Accessible.name: qsTr("Address")
                onTextEdited: modal.model.linkURL = text
                onAccepted: modal.model.applyLink()
            }
            Text {
                objectName: "linkError"
                visible: modal.model ? modal.model.hasLinkError : false
                text: modal.model ? modal.model.linkError : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.palette.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            PallixTextButton {
                objectName: "linkCancelButton"
                focusPolicy: Qt.NoFocus
                text: qsTr("Cancel")
                bordered: true
                font.pixelSize: Theme.subheadlineSize
                Layout.preferredHeight: 36
                onClicked: modal.model.cancelLinkPrompt()
            }
            PallixPrimaryButton {
                objectName: "linkAddButton"
                text: qsTr("Add link")
                focusPolicy: Qt.NoFocus
                onClicked: modal.model.applyLink()
            }
        }
    }

    Connections {
        target: modal.model
        function onPanelsChanged() { modal.follow() }
    }
    Component.onCompleted: follow()
    function follow() {
        if (!model)
            return
        if (model.showLinkPrompt && !visible)
            open()
        else if (!model.showLinkPrompt && visible)
            close()
    }
}
