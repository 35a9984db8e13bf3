import QtQuick
import QtQuick.Layouts
import Pallix

// How much a notification of the active Space shows on this computer: "Clean" or "Informational".
// Loads the stored level itself, saves a change through the push service and shows its own failure.
ColumnLayout {
    id: details
    property AccountStore accounts: Environment.accounts
    property var push: Environment.push
    readonly property alias model: model

    spacing: 8

    PushDetailModel {
        id: model
        accounts: details.accounts
        push: details.push
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            text: "Notification details"
            font.pixelSize: 13
            color: Theme.palette.text
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
        SettingsMenuPicker {
            objectName: "detailLevelPicker"
            Accessible.name: "Notification details"
            enabled: !model.busy
            labels: ["Clean", "Informational"]
            currentIndex: model.level === "informational" ? 1 : 0
            onPicked: index => model.changeLevel(index === 1 ? "informational" : "clean")
        }
    }
    Text {
        Layout.fillWidth: true
        text: "Clean shows generic activity. Informational shows the sender and a message preview. Applies only to this Space on this device."
        font.pixelSize: Theme.footnoteSize
        color: Theme.palette.secondaryText
        wrapMode: Text.WordWrap
    }
    Text {
        objectName: "detailLevelError"
        Layout.fillWidth: true
        visible: model.error.length > 0
        text: model.error
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnoteSize
        color: Theme.palette.danger
        wrapMode: Text.WordWrap
    }
    PallixSpinner {
        running: model.busy
        implicitWidth: 14
        implicitHeight: 14
    }
}
