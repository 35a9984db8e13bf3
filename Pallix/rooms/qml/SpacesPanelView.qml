pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The panel of signed-in Spaces: the active one, the others, and "Add space". A row switches to its
// Space; its remove button forgets the Space on this device after a confirmation.
Item {
    id: panel
    objectName: "spacesPanel"
    property AccountStore accounts: Environment.accounts
    property PallixStore store: Environment.store
    property var push: Environment.push
    readonly property alias model: model
    readonly property alias removalDialog: removalDialog
    signal close()

    Accessible.role: Accessible.Pane
    Accessible.name: "Spaces"

    SpacesPanel {
        id: model
        accounts: panel.accounts
        store: panel.store
        push: panel.push
    }
    Connections {
        target: model
        function onCloseRequested() { panel.close() }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.palette.page
    }
    // A decorative wash over the top, fading out by the middle.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 300
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.alpha(Theme.palette.mint, 0.30) }
            GradientStop { position: 1.0; color: Qt.alpha(Theme.palette.blue, 0.20) }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.5; color: "transparent" }
                GradientStop { position: 1.0; color: Theme.palette.page }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 56
            PallixIconButton {
                id: back
                objectName: "spacesBack"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                outlined: true
                boxSize: 44
                symbol: "chevron.left"
                symbolWeight: Font.Medium
                help: "Back"
                showsHelp: false
                onClicked: panel.close()
            }
            Text {
                anchors.centerIn: parent
                text: "Spaces"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Accessible.role: Accessible.Heading
            }
        }

        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: sections.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: sections
                x: 16
                y: 16
                width: scroll.width - 32
                spacing: 18

                SpacesSection {
                    objectName: "activeSpaceSection"
                    visible: model.activeSpace !== undefined && model.activeSpace !== null
                    title: "Active Space"
                    spaces: visible ? [model.activeSpace] : []
                    panel: model
                    highlighted: true
                    Layout.fillWidth: true
                }
                SpacesSection {
                    objectName: "otherSpacesSection"
                    visible: model.otherSpaces.length > 0
                    title: "Your Spaces"
                    spaces: model.otherSpaces
                    panel: model
                    Layout.fillWidth: true
                }
                PallixPrimaryButton {
                    objectName: "addSpace"
                    controlSize: "large"
                    enabled: !model.busy
                    Layout.fillWidth: true
                    Layout.minimumHeight: 46
                    text: "Add space"
                    contentItem: Item {
                        implicitWidth: addRow.implicitWidth
                        implicitHeight: addRow.implicitHeight
                        RowLayout {
                            id: addRow
                            anchors.centerIn: parent
                            spacing: 6
                            Symbol {
                                name: "plus"
                                size: 14
                                font.weight: Font.DemiBold
                                color: Theme.palette.onAction
                            }
                            Text {
                                text: "Add space"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.palette.onAction
                            }
                        }
                    }
                    onClicked: model.addSpace()
                }
            }
        }
    }

    // A leading-edge swipe closes the panel; it lets scrolling and the buttons have their gestures.
    DragHandler {
        id: swipe
        target: null
        dragThreshold: 40
        grabPermissions: PointerHandler.CanTakeOverFromAnything | PointerHandler.ApprovesTakeOverByAnything
        onActiveChanged: {
            if (!active && model.swipeCloses(swipe.translation.x, swipe.translation.y))
                panel.close()
        }
    }

    PallixDialog {
        id: removalDialog
        objectName: "spaceRemovalDialog"
        parent: Overlay.overlay
        visible: model.spaceToRemove !== undefined && model.spaceToRemove !== null
        title: model.removalTitle
        message: "This device forgets the session for this Space. Other Spaces stay signed in."
        actionText: "Remove from this device"
        destructive: true
        onActionTriggered: model.confirmRemoval()
        onClosed: model.cancelRemoval()
    }
}
