pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The six quick reactions. One request at a time: the tapped emoji dims and spins until the
// Space answered, then the picker asks to close.
Row {
    id: picker
    property MessageActionsModel actions
    // The emoji being saved; read through this, as a row set aside for another message lets its
    // actions go before its emoji buttons are gone.
    readonly property string saving: picker.actions ? picker.actions.pickerSaving : ""
    signal closeRequested()

    padding: 8
    spacing: 2

    Connections {
        target: picker.actions
        function onPickerFinished() { picker.closeRequested() }
    }

    Repeater {
        model: picker.actions ? picker.actions.quickReactions : []
        delegate: AbstractButton {
            id: reaction
            required property string modelData
            objectName: "quickReaction"
            width: 40
            height: 44
            enabled: picker.saving === ""
            Accessible.name: "React with " + modelData
            onClicked: picker.actions.pickReaction(modelData)
            contentItem: Item {
                Label {
                    anchors.centerIn: parent
                    text: reaction.modelData
                    textFormat: Text.PlainText
                    font.family: Theme.emojiFont
                    font.pixelSize: 24
                    opacity: picker.saving === reaction.modelData ? 0.4 : 1
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    running: picker.saving === reaction.modelData
                    visible: running
                }
            }
            background: null
        }
    }
}
