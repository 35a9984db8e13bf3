import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// The sign-in screen: Space address, login and password, and the code when the Space asks for a
// second factor. In add-a-Space mode the other Spaces stay signed in.
Item {
    id: view
    property alias model: login

    LoginModel { id: login }

    PallixPageBackground { anchors.fill: parent }

    Item {
        id: backdrop
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 540
        Accessible.ignored: true

        DiagonalWash {
            anchors.fill: parent
            startColor: Theme.palette.glowStart
            endColor: Theme.palette.glowEnd
        }
        Rectangle {
            // Fades the wash out towards the bottom.
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.45; color: Qt.alpha(Theme.palette.page, 0) }
                GradientStop { position: 1.0; color: Theme.palette.page }
            }
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 20

            Item { implicitHeight: 24 - 20 }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: "pallix"
                PallixMark { implicitWidth: 48; implicitHeight: 48 }
                Text {
                    text: "pallix"
                    font.family: Theme.displayFont
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                    Accessible.ignored: true
                }
            }

            Rectangle {
                id: card
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(420, scroller.availableWidth - 32)
                implicitHeight: form.implicitHeight + 56
                radius: 22
                color: Qt.alpha(Theme.palette.surface, 0.94)
                border.width: 1
                border.color: Theme.palette.line

                ColumnLayout {
                    id: form
                    anchors.fill: parent
                    anchors.margins: 28
                    spacing: 16

                    ColumnLayout {
                        spacing: 6
                        Layout.fillWidth: true
                        Text {
                            text: login.title
                            font.family: Theme.displayFont
                            font.pixelSize: 24
                            font.weight: Font.DemiBold
                            color: Theme.palette.text
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Text {
                            text: login.subtitle
                            font.pixelSize: Theme.subheadlineSize + 1
                            lineHeight: 1.15
                            color: Theme.palette.secondaryText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }

                    ColumnLayout {
                        spacing: 12
                        Layout.fillWidth: true

                        ErrorBanner {
                            visible: login.lastError.length > 0
                            text: login.lastError
                        }
                        FieldGroup {
                            id: serverField
                            label: "Space address"
                            placeholder: "space.example.com"
                            text: login.server
                            field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                            field.onTextEdited: login.server = field.text
                            onAccepted: loginField.field.forceActiveFocus()
                        }
                        FieldGroup {
                            id: loginField
                            label: "Username or email"
                            placeholder: "name@example.com"
                            text: login.login
                            field.inputMethodHints: Qt.ImhNoAutoUppercase
                            field.onTextEdited: login.login = field.text
                            onAccepted: passwordField.field.forceActiveFocus()
                        }
                        FieldGroup {
                            id: passwordField
                            label: "Password"
                            placeholder: "Password"
                            secret: true
                            text: login.password
                            field.onTextEdited: login.password = field.text
                            onAccepted: login.submitFromKeyboard()
                        }
                        FieldGroup {
                            id: codeField
                            visible: login.codeStep
                            label: "Authentication code"
                            placeholder: "123 456"
                            text: login.mfaCode
                            field.inputMethodHints: Qt.ImhDigitsOnly
                            field.onTextEdited: login.mfaCode = field.text
                            onAccepted: login.submitFromKeyboard()
                        }

                        AbstractButton {
                            id: primary
                            objectName: "primaryButton"
                            Layout.fillWidth: true
                            implicitHeight: 44
                            enabled: !login.busy && login.canSubmit
                            opacity: login.busy ? 0.78 : 1
                            Accessible.name: login.primaryTitle
                            onClicked: login.submit()
                            background: Item {
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.topMargin: 5
                                    anchors.bottomMargin: -5
                                    radius: height / 2
                                    color: Qt.alpha(Theme.palette.action, login.canSubmit ? 0.16 : 0)
                                    visible: login.canSubmit
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: height / 2
                                    color: login.canSubmit ? Theme.palette.action : Theme.palette.disabledFill
                                }
                            }
                            contentItem: Item {
                                RowLayout {
                                    anchors.centerIn: parent
                                    spacing: 7
                                    BusyIndicator {
                                        visible: login.busy
                                        running: login.busy
                                        implicitWidth: 18
                                        implicitHeight: 18
                                    }
                                    Text {
                                        text: login.primaryTitle
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: login.canSubmit ? Theme.palette.onAction : Theme.palette.secondaryText
                                    }
                                    Symbol {
                                        visible: !login.busy
                                        name: "arrow.right"
                                        size: 16
                                        color: login.canSubmit ? Theme.palette.onAction : Theme.palette.secondaryText
                                    }
                                }
                            }
                        }

                        AbstractButton {
                            visible: !login.codeStep
                            enabled: !login.busy
                            Layout.fillWidth: true
                            implicitHeight: 44
                            objectName: "registerButton"
                            Accessible.name: "Register with code"
                            onClicked: registration.open()
                            contentItem: Item {
                                RowLayout {
                                    anchors.centerIn: parent
                                    spacing: 7
                                    Symbol { name: "ticket"; size: 16; color: Theme.palette.action }
                                    Text {
                                        text: "Register with code"
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: Theme.palette.action
                                    }
                                }
                            }
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 10
                            visible: login.codeStep || login.addingSpace
                            Button {
                                visible: login.codeStep
                                enabled: !login.busy
                                text: "Back"
                                onClicked: {
                                    login.leaveCodeStep()
                                    codeField.text = ""
                                }
                            }
                            Button {
                                visible: login.addingSpace
                                enabled: !login.busy
                                text: "Cancel"
                                onClicked: login.cancelAddingSpace()
                            }
                        }
                    }
                }
            }

            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                text: "Use the Space address from your invitation."
                font.pixelSize: 11
                color: Theme.palette.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { implicitHeight: 4 }
        }
    }

    CodeRegistrationSheet {
        id: registration
        objectName: "registrationSheet"
        server: login.server
    }

    Connections {
        target: login
        function onCodeRequested() { codeField.field.forceActiveFocus() }
    }

    Component.onCompleted: {
        login.restoreLastSignIn()
        if (login.server.length === 0 && Environment.demoServer.length > 0)
            login.server = Environment.demoServer
        if (login.login.length === 0 && Environment.demoLogin.length > 0)
            login.login = Environment.demoLogin
        Qt.callLater(function() {
            const first = login.firstEmptyField()
            if (first === "server") serverField.field.forceActiveFocus()
            else if (first === "login") loginField.field.forceActiveFocus()
            else passwordField.field.forceActiveFocus()
        })
    }
}
