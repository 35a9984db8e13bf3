pragma ComponentBehavior: Bound
import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// The card of the registration sheet: stage 1 checks the code, stage 2 creates the account.
ScrollView {
    id: view
    objectName: "codeRegistrationView"
    property alias server: registration.server
    property alias model: registration
    signal dismissed()

    contentWidth: availableWidth
    clip: true

    CodeRegistrationModel {
        id: registration
        onDismissRequested: view.dismissed()
        onFocusRequested: function(field) {
            const target = { server: serverField, code: codeField, displayName: nameField }[field]
            if (target) Qt.callLater(function() { target.field.forceActiveFocus() })
        }
    }

    component ActionButton: AbstractButton {
        id: action
        objectName: "button:" + title
        property bool rule: true
        property string title
        Layout.fillWidth: true
        implicitHeight: 40
        enabled: rule && !registration.busy
        Accessible.name: title
        background: Rectangle {
            radius: 8
            color: action.rule ? Theme.palette.action : Theme.palette.disabledFill
        }
        contentItem: Item {
            RowLayout {
                anchors.centerIn: parent
                spacing: 7
                BusyIndicator {
                    visible: registration.busy
                    running: registration.busy
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Text {
                    text: registration.busy ? "Please wait…" : action.title
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: action.rule ? Theme.palette.onAction : Theme.palette.secondaryText
                }
            }
        }
    }

    Item {
        width: view.availableWidth
        implicitHeight: card.implicitHeight + 48

        Rectangle {
            id: card
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: Math.min(420, parent.width - 48)
            implicitHeight: column.implicitHeight + 56
            radius: 16
            color: Theme.palette.surface
            border.width: 1
            border.color: Theme.palette.line

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 28
                spacing: 20

                ColumnLayout {
                    spacing: 5
                    Layout.fillWidth: true
                    Text {
                        text: registration.hasInvitation ? "Create your account" : "Register with code"
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                    Text {
                        text: registration.hasInvitation
                              ? "The code is valid. Add your details to join " + registration.spaceName + "."
                              : "Enter the Space address and the code you received."
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.palette.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                ErrorBanner {
                    visible: registration.lastError.length > 0
                    text: registration.lastError
                }

                ColumnLayout {
                    visible: !registration.hasInvitation
                    spacing: 12
                    Layout.fillWidth: true
                    FieldGroup {
                        id: serverField
                        label: "Space address"
                        placeholder: "https://space.example.com"
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.server
                        field.onTextEdited: registration.server = field.text
                    }
                    FieldGroup {
                        id: codeField
                        label: "Registration code"
                        placeholder: "ABCD-EFGH-JKLM"
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.code
                        field.onTextEdited: {
                            registration.code = field.text
                            if (field.text !== registration.code) field.text = registration.code
                        }
                    }
                    ActionButton {
                        title: "Check code"
                        rule: registration.canCheck
                        onClicked: registration.checkCode()
                    }
                }

                ColumnLayout {
                    visible: registration.hasInvitation
                    spacing: 12
                    Layout.fillWidth: true
                    FieldGroup {
                        id: nameField
                        label: "Name"; placeholder: "Your name"
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.displayName
                        field.onTextEdited: registration.displayName = field.text
                    }
                    FieldGroup {
                        label: "Username"; placeholder: "your-name"
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.username
                        field.onTextEdited: registration.username = field.text
                    }
                    FieldGroup {
                        label: "Email address"; placeholder: "name@example.com"
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.email
                        field.onTextEdited: registration.email = field.text
                    }
                    FieldGroup {
                        label: "Password"; placeholder: "At least 12 characters"; secret: true
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.password
                        field.onTextEdited: registration.password = field.text
                    }
                    FieldGroup {
                        label: "Confirm password"; placeholder: "Repeat your password"; secret: true
                        minimumHeight: 40; cornerRadius: 8; fill: Theme.palette.surface; fillOpacity: 1; glow: false
                        text: registration.confirmation
                        field.onTextEdited: registration.confirmation = field.text
                    }
                    ActionButton {
                        title: "Create account"
                        rule: registration.canCreateAccount
                        onClicked: registration.createAccount()
                    }
                    AbstractButton {
                        Layout.fillWidth: true
                        implicitHeight: 32
                        Accessible.name: "Use another code"
                        onClicked: registration.useAnotherCode()
                        contentItem: Text {
                            text: "Use another code"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.palette.action
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: registration.appear()
}
