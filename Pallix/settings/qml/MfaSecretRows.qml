import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The rows of an authenticator setup key: the key in full, the link that hands it to an
// authenticator app (only when the address is an otpauth one and the desktop has such an app),
// and "Copy key".
ColumnLayout {
    id: rows
    required property MfaSetupModel model

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        Text {
            text: "Key"
            font.pixelSize: Theme.bodySize
            color: Theme.palette.text
            Layout.alignment: Qt.AlignVCenter
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            Layout.maximumWidth: rows.width - 60
            implicitWidth: key.implicitWidth + 16
            implicitHeight: key.implicitHeight + 8
            radius: 6
            color: Theme.palette.fill
            TextEdit {
                id: key
                objectName: "mfaKeyText"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                text: rows.model.secret
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                horizontalAlignment: TextEdit.AlignRight
                font.family: "monospace"
                font.pixelSize: Theme.footnoteSize + 1
                color: Theme.palette.text
                selectionColor: Theme.palette.selection
                selectedTextColor: Theme.palette.text
                Accessible.name: "Setup key"
            }
        }
    }

    RowLayout {
        visible: rows.model.canOpenAuthenticator
        spacing: 16
        Text {
            id: link
            objectName: "mfaOpenLink"
            text: "Open in authenticator app"
            font.pixelSize: Theme.bodySize
            font.underline: linkArea.containsMouse
            color: Theme.palette.action
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: rows.model.openAuthenticator()
            MouseArea {
                id: linkArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: rows.model.openAuthenticator()
            }
        }
        Symbol {
            name: "arrow.up.right"
            size: 14
            color: Theme.palette.action
            Layout.leftMargin: -12
        }
    }

    PallixDialogButton {
        objectName: "mfaCopyKey"
        text: copied.running ? "Copied" : "Copy key"
        onClicked: {
            rows.model.copyKey()
            copied.restart()
        }
        Timer { id: copied; interval: 1600 }
    }
}
