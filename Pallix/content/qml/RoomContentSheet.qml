pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The channel content panel: the channel's shared links and widgets in two tabs, kept current while
// it is open, with adding, editing and removing for managers. Closed by Escape or Close.
PallixSheet {
    id: sheet
    objectName: "roomContentSheet"
    required property string roomID
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    readonly property alias panel: panel
    readonly property bool showsWidgets: panel.tab === "Widgets"

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, parent ? parent.width - 32 : 640)
    height: Math.min(panel.currentListIsEmpty ? 430 : showsWidgets ? 600 : 520, parent ? parent.height - 32 : 600)
    focus: true
    closePolicy: Popup.CloseOnEscape
    cornerRadius: 16
    cardColor: Theme.palette.canvas

    RoomContentPanel {
        id: panel
        store: sheet.store
        accounts: sheet.accounts
        roomID: sheet.roomID
        active: sheet.visible
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Header.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 40
            color: Theme.palette.surface
            radius: 16
            Rectangle {
                // Square lower corners under the rounded upper ones.
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 16
                color: Theme.palette.surface
            }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 13
                    color: Qt.alpha(Theme.palette.selection, 0.9)
                    Symbol {
                        anchors.centerIn: parent
                        name: "square.grid.2x2"
                        size: 22
                        color: Theme.palette.action
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Text {
                        text: "Links & widgets"
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                    }
                    Text {
                        text: panel.roomTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.bodySize - 1
                        color: Theme.palette.mutedText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
                PallixIconButton {
                    objectName: "contentRefresh"
                    focusPolicy: Qt.TabFocus
                    symbolSize: 17
                    boxSize: 36
                    symbol: "arrow.clockwise"
                    help: "Refresh channel content"
                    tint: Theme.palette.action
                    enabled: !panel.loading
                    onClicked: panel.refresh()
                }
                PallixIconButton {
                    focusPolicy: Qt.TabFocus
                    boxSize: 36
                    symbolSize: 15
                    symbol: "xmark"
                    help: "Close"
                    round: true
                    tint: Theme.palette.text
                    onClicked: sheet.close()
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.palette.line
            }
        }

        // Tabs, and the add button once there is a list to add to.
        Item {
            Layout.fillWidth: true
            implicitHeight: tabCapsule.implicitHeight + 40
            Rectangle {
                id: tabCapsule
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: tabs.implicitWidth + 8
                implicitHeight: tabs.implicitHeight + 8
                radius: 13
                color: Theme.palette.surface
                border.width: 1
                border.color: Theme.palette.line
                RowLayout {
                    id: tabs
                    anchors.centerIn: parent
                    spacing: 4
                    ContentTabButton {
                        objectName: "contentLinksTab"
                        text: "Links"
                        symbol: "link"
                        count: panel.loaded ? panel.links.count : -1
                        selected: panel.tab === "Links"
                        onClicked: panel.tab = "Links"
                    }
                    ContentTabButton {
                        objectName: "contentWidgetsTab"
                        text: "Widgets"
                        symbol: "square.grid.2x2"
                        count: panel.loaded ? panel.widgets.count : -1
                        selected: panel.tab === "Widgets"
                        onClicked: panel.tab = "Widgets"
                    }
                }
            }
            ContentAddButton {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: panel.canManageCurrentTab && !panel.currentListIsEmpty
                text: sheet.showsWidgets ? "Add widget" : "Add link"
                onClicked: panel.startAdding()
            }
        }

        // The error row.
        Rectangle {
            visible: panel.hasError
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 12
            implicitHeight: errorRow.implicitHeight + 24
            radius: 12
            color: Theme.palette.surface
            border.width: 1
            border.color: Qt.alpha(Theme.palette.danger, 0.35)
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                Symbol {
                    name: "exclamationmark.circle"
                    size: 17
                    color: Theme.palette.danger
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    text: panel.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySize - 1
                    color: Theme.palette.danger
                    Layout.fillWidth: true
                }
                PallixTextButton {
                    text: "Retry"
                    font.pixelSize: Theme.bodySize - 1
                    enabled: !panel.loading
                    onClicked: panel.refresh()
                    Layout.alignment: Qt.AlignTop
                }
            }
        }

        // The main area.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: !panel.loaded
                spacing: 12
                PallixSpinner {
                    visible: panel.loading
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    visible: panel.loading || !panel.hasError
                    text: panel.loading ? "Loading channel content…" : "Channel content is unavailable."
                    font.pixelSize: Theme.bodySize
                    color: Theme.palette.mutedText
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ColumnLayout {
                objectName: "contentEmptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                visible: panel.loaded && panel.currentListIsEmpty
                spacing: 12
                ContentIconTile {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 58
                    implicitHeight: 58
                    radius: 16
                    symbol: sheet.showsWidgets ? "square.grid.2x2" : "link"
                    symbolSize: 26
                    light: true
                }
                Text {
                    text: sheet.showsWidgets ? "No widgets yet" : "No shared links yet"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: sheet.showsWidgets ? "Bring dashboards and live updates into this channel."
                                             : "Keep useful links together for everyone in this channel."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.bodySize - 1
                    color: Theme.palette.mutedText
                    Layout.maximumWidth: 320
                    Layout.alignment: Qt.AlignHCenter
                }
                ContentAddButton {
                    visible: panel.canManageCurrentTab
                    text: sheet.showsWidgets ? "Add widget" : "Add link"
                    Layout.topMargin: 4
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: panel.startAdding()
                }
            }

            ListView {
                id: list
                objectName: sheet.showsWidgets ? "contentWidgetList" : "contentLinkList"
                anchors.fill: parent
                visible: panel.loaded && !panel.currentListIsEmpty
                clip: true
                spacing: 12
                leftMargin: 20
                rightMargin: 20
                bottomMargin: 20
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.showsWidgets ? panel.widgets : panel.links
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // A link card or a widget card, after the tab; only that one is made.
                delegate: Column {
                    id: row
                    required property var item
                    required property string itemID
                    width: list.width - list.leftMargin - list.rightMargin
                    Repeater {
                        model: sheet.showsWidgets ? 0 : 1
                        delegate: ContentLinkCard {
                            width: row.width
                            item: row.item
                            canManage: sheet.panel.canManageLinks
                            onOpenLink: url => sheet.panel.openLink(url)
                            onEdit: sheet.panel.startEditingLink(row.itemID)
                            onRemove: sheet.panel.askToRemove("links", row.itemID)
                        }
                    }
                    Repeater {
                        model: sheet.showsWidgets ? 1 : 0
                        delegate: ContentWidgetCard {
                            width: row.width
                            item: row.item
                            canManage: sheet.panel.canManageWidgets
                            panel: sheet.panel
                            inView: row.y + row.height > list.contentY && row.y < list.contentY + list.height
                            onOpenLink: url => sheet.panel.openLink(url)
                        }
                    }
                }
            }
        }
    }

    PallixDialog {
        id: confirmRemoval
        objectName: "contentRemoveDialog"
        parent: Overlay.overlay
        visible: panel.removing
        title: "Remove this item for everyone in the channel?"
        actionText: "Remove"
        destructive: true
        onActionTriggered: panel.confirmRemoval()
        onClosed: panel.cancelRemoval()
    }

    // The editor, made while a link or widget is being edited.
    Instantiator {
        active: panel.editing
        delegate: RoomContentEditorSheet {
            parent: sheet.Overlay.overlay
            panel: sheet.panel
            onClosed: sheet.panel.editing = false
            Component.onCompleted: open()
        }
    }
}
