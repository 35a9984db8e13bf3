pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The reaction chips of a message in the Space's order, then the add-reaction button.
Row {
    id: reactionRow
    property var reactions: []
    property MessageActionsModel actions
    property bool showPicker: false
    // Asks the bubble for its executor, made on first use; `actions` is set when this returns.
    signal actionsNeeded()

    topPadding: 5
    spacing: 6

    Repeater {
        model: reactionRow.reactions
        delegate: AbstractButton {
            id: chip
            required property var modelData
            objectName: "reactionChip"
            height: 28
            leftPadding: 10
            rightPadding: 10
            Accessible.name: modelData.accessibleName
            onClicked: {
                reactionRow.actionsNeeded()
                reactionRow.actions.toggleReaction(modelData.emoji)
            }
            contentItem: Row {
                spacing: 6
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.emoji
                    textFormat: Text.PlainText
                    font.family: Theme.emojiFont
                    font.pixelSize: 13
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(chip.modelData.count)
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: chip.modelData.me ? Theme.palette.action : Theme.palette.secondaryText
                }
            }
            background: Rectangle {
                radius: height / 2
                color: chip.modelData.me ? Qt.rgba(Theme.palette.action.r, Theme.palette.action.g,
                                                   Theme.palette.action.b, 0.08) : "transparent"
                border.width: 1
                border.color: chip.modelData.me ? Theme.palette.action : Theme.palette.line
            }
        }
    }

    AbstractButton {
        id: addButton
        width: 32
        height: 28
        Accessible.name: "Add a reaction"
        onClicked: {
            reactionRow.actionsNeeded()
            reactionRow.showPicker = !reactionRow.showPicker
        }
        contentItem: Symbol {
            name: "face.smiling"
            size: 15
            color: Theme.palette.action
        }
        background: Rectangle {
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.palette.line
        }
        PallixPopup {
            objectName: "rowPickerPopup"
            visible: reactionRow.showPicker
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: reactionRow.showPicker = false
            contentItem: ReactionPicker {
                actions: reactionRow.actions
                onCloseRequested: reactionRow.showPicker = false
            }
            background: PallixOutline { radius: 12 }
        }
    }
}
