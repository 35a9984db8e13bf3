import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Shown instead of the main content while the active Space requires a second factor that the user
// has not turned on: set up an authenticator app, or sign out. The Space loads once the second
// factor is on; the recovery codes stay until the user says they are saved.
Item {
    id: view
    objectName: "mfaEnrollmentView"
    readonly property alias model: mfa

    MfaSetupModel {
        id: mfa
        shell: Environment
        enrollment: true
    }

    PallixPageBackground {
        anchors.fill: parent
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        // Centred while the form fits, from the top once it scrolls.
        Item {
            width: scroller.availableWidth
            implicitHeight: Math.max(view.height, form.implicitHeight + 72)

            ColumnLayout {
                id: form
                x: Math.max(20, (parent.width - width) / 2)
                y: Math.max(36, (parent.height - implicitHeight) / 2 - 24)
                width: Math.min(520, parent.width - 40)
                spacing: 22

                PallixSectionIntro {
                    Layout.fillWidth: true
                    symbol: "lock.shield"
                    title: "Two-factor authentication"
                }

                MfaFormSection {
                    Layout.fillWidth: true
                    Layout.topMargin: -8
                    Text {
                        Layout.fillWidth: true
                        text: "This Space requires an authenticator app before you can read messages."
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadlineSize + 1
                        color: Theme.palette.mutedText
                    }
                }

                MfaFormSection {
                    objectName: "mfaRecoverySection"
                    visible: mfa.hasRecoveryCodes
                    Layout.fillWidth: true
                    header: "Recovery codes"
                    Text {
                        Layout.fillWidth: true
                        objectName: "mfaRecoveryNote"
                        text: "Store these somewhere you can reach if you lose the phone. Pallix will not show them again."
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadlineSize + 1
                        color: Theme.palette.text
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: codes.implicitHeight + 20
                        radius: 8
                        color: Theme.palette.fill
                        TextEdit {
                            id: codes
                            objectName: "mfaRecoveryCodes"
                            anchors.fill: parent
                            anchors.margins: 10
                            text: mfa.recoveryText
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.pixelSize: Theme.footnoteSize + 1
                            color: Theme.palette.text
                            selectionColor: Theme.palette.selection
                            selectedTextColor: Theme.palette.text
                            Accessible.name: "Recovery codes"
                        }
                    }
                    PallixDialogButton {
                        objectName: "mfaAcknowledge"
                        visible: mfa.awaitingAcknowledgement
                        primary: true
                        text: "I have saved these codes"
                        onClicked: mfa.acknowledgeRecoveryCodes()
                    }
                }

                MfaFormSection {
                    objectName: "mfaSetupSection"
                    visible: !mfa.hasRecoveryCodes && mfa.hasSecret
                    Layout.fillWidth: true
                    header: "Setup key"
                    MfaSecretRows {
                        Layout.fillWidth: true
                        model: mfa
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Theme.palette.line
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        PallixField {
                            id: codeField
                            objectName: "mfaCodeField"
                            Layout.fillWidth: true
                            implicitHeight: 34
                            leftPadding: 12
                            rightPadding: 12
                            placeholderText: "Code from the app"
                            text: mfa.code
                            onTextEdited: mfa.code = text
                            inputMethodHints: Qt.ImhNoPredictiveText
                            Accessible.name: placeholderText
                        }
                        PallixDialogButton {
                            objectName: "mfaTurnOn"
                            primary: true
                            text: "Turn on"
                            enabled: mfa.canConfirm
                            onClicked: mfa.enable()
                        }
                    }
                }

                MfaFormSection {
                    objectName: "mfaStartSection"
                    visible: !mfa.hasRecoveryCodes && !mfa.hasSecret
                    Layout.fillWidth: true
                    PallixDialogButton {
                        objectName: "mfaSetUp"
                        primary: true
                        text: "Set up authenticator"
                        enabled: !mfa.busy
                        onClicked: mfa.startSetup()
                    }
                }

                Text {
                    objectName: "mfaError"
                    visible: mfa.error.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    text: mfa.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadlineSize + 1
                    color: Theme.palette.danger
                }

                MfaFormSection {
                    Layout.fillWidth: true
                    Button {
                        id: signOut
                        objectName: "mfaSignOut"
                        Layout.fillWidth: true
                        flat: true
                        text: "Sign out"
                        hoverEnabled: true
                        padding: 4
                        font.pixelSize: Theme.bodySize
                        onClicked: mfa.signOut()
                        contentItem: Text {
                            text: signOut.text
                            font: signOut.font
                            horizontalAlignment: Text.AlignLeft
                            verticalAlignment: Text.AlignVCenter
                            color: Theme.palette.danger
                        }
                        background: Rectangle {
                            radius: 6
                            color: signOut.down ? Theme.palette.fill : signOut.hovered ? Theme.palette.highlight : "transparent"
                        }
                    }
                }
            }
        }
    }
}
