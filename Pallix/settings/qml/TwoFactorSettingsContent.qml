import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The content of the settings panel "Two-factor authentication": whether the second factor is on
// and, while it is off, the way to turn it on with an authenticator app. Its state lives as long as
// the settings window that loads it.
ColumnLayout {
    id: content
    objectName: "twoFactorContent"
    readonly property alias model: mfa

    width: parent ? parent.width : implicitWidth
    spacing: 10

    MfaSetupModel {
        id: mfa
        shell: Environment
    }

    // Status.
    Loader {
        sourceComponent: mfa.mfaEnabled ? statusOn : statusOff
    }
    Component {
        id: statusOn
        Rectangle {
            objectName: "mfaStatusOn"
            implicitWidth: onRow.implicitWidth + 20
            implicitHeight: onRow.implicitHeight + 10
            radius: height / 2
            color: Theme.palette.mint
            Accessible.role: Accessible.StaticText
            Accessible.name: "On"
            RowLayout {
                id: onRow
                anchors.centerIn: parent
                spacing: 5
                Symbol { name: "checkmark"; size: 13; color: Qt.rgba(0, 0, 0, 0.76) }
                Text {
                    text: "On"
                    font.pixelSize: Theme.subheadlineSize
                    font.weight: Font.DemiBold
                    color: Qt.rgba(0, 0, 0, 0.76)
                }
            }
        }
    }
    Component {
        id: statusOff
        RowLayout {
            objectName: "mfaStatusOff"
            spacing: 6
            Symbol { name: "exclamationmark.circle"; size: 16; color: Theme.palette.mutedText }
            Text {
                text: "Off"
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.mutedText
            }
        }
    }

    // Explanation and action.
    Text {
        Layout.fillWidth: true
        text: mfa.mfaEnabled ? "Codes from your authenticator app are required whenever you sign in."
                             : "Without two-factor authentication, anyone with your password can sign in and read your channels."
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySize
        color: Theme.palette.mutedText
    }
    PallixPrimaryButton {
        objectName: "mfaTurnOn"
        visible: !mfa.mfaEnabled && !mfa.hasSecret
        text: "Turn On Two-Factor Authentication"
        enabled: mfa.canStart
        onClicked: mfa.startSetup()
    }
    ColumnLayout {
        visible: !mfa.mfaEnabled && mfa.hasSecret
        Layout.fillWidth: true
        spacing: 10

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.palette.line }
        MfaSecretRows {
            Layout.fillWidth: true
            model: mfa
        }
        PallixField {
            id: codeField
            objectName: "mfaCodeField"
            Layout.fillWidth: true
            Layout.maximumWidth: 280
            implicitHeight: 36
            leftPadding: 12
            rightPadding: 12
            placeholderText: "Code from the authenticator app"
            text: mfa.code
            onTextEdited: mfa.code = text
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: placeholderText
        }
        PallixPrimaryButton {
            objectName: "mfaConfirm"
            text: "Confirm and Show Recovery Codes"
            enabled: mfa.canConfirm
            onClicked: mfa.enable()
        }
    }

    PallixSpinner {
        objectName: "mfaProgress"
        visible: mfa.busy
        running: mfa.busy
        implicitWidth: 16
        implicitHeight: 16
    }

    // Recovery codes, until the window closes.
    ColumnLayout {
        visible: mfa.hasRecoveryCodes
        Layout.fillWidth: true
        spacing: 10

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.palette.line }
        Text {
            Layout.fillWidth: true
            objectName: "mfaRecoveryNote"
            text: "Save these recovery codes now. Pallix will not show them again."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.Medium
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
    }

    RowLayout {
        objectName: "mfaError"
        visible: mfa.error.length > 0
        Layout.fillWidth: true
        spacing: 6
        Symbol {
            name: "exclamationmark.circle"
            size: 14
            color: Theme.palette.danger
            Layout.alignment: Qt.AlignTop
        }
        Text {
            Layout.fillWidth: true
            text: mfa.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.danger
        }
    }
}
