pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The members of a room in role groups with the count and who is online; removing a member or
// leaving the channel after a confirmation, with an alert when the Space refuses. With a header
// of its own it scrolls; inside the details panel it is one block of that panel's column.
Item {
    id: panel
    objectName: "membersPanel"
    property string roomID
    property bool showsHeader: true
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    readonly property alias model: membersModel
    // Leaving the channel closes whatever holds the panel.
    signal dismiss()

    implicitHeight: panel.showsHeader ? 400 : listColumn.implicitHeight

    RoomMembersPanelModel {
        id: membersModel
        store: panel.store
        accounts: panel.accounts
        roomID: panel.roomID
        active: panel.visible
        onDismissRequested: panel.dismiss()
    }

    ColumnLayout {
        visible: panel.showsHeader
        anchors.fill: parent
        spacing: 0
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 2
            Text {
                text: "Members"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                objectName: "membersSubtitle"
                text: membersModel.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.palette.mutedText
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.palette.line
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            background: Rectangle {
                color: Theme.palette.surface
            }
        }
    }

    // The list: moved into the scroll view when the panel has a header of its own.
    Column {
        id: listColumn
        parent: panel.showsHeader ? scroller.contentItem as Item : panel
        x: panel.showsHeader ? 16 : 0
        y: panel.showsHeader ? 10 : 0
        width: (panel.showsHeader ? scroller.availableWidth - 32 : panel.width)
        spacing: 4

        Repeater {
            model: membersModel
            delegate: Column {
                id: entry
                required property string memberID
                required property var user
                required property string joinedAt
                required property string displayLabel
                required property string handle
                required property string pill
                required property bool canMessage
                required property var presence
                required property bool opening
                required property string removeAction
                required property string groupTitle
                required property int groupCount
                required property bool firstInGroup
                required property int index
                width: listColumn.width
                spacing: 4

                Row {
                    visible: entry.firstInGroup
                    topPadding: entry.index > 0 ? 8 : 0
                    leftPadding: 2
                    spacing: 6
                    Text {
                        text: entry.groupTitle.toUpperCase()
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                        color: Theme.palette.mutedText
                    }
                    Text {
                        text: entry.groupCount
                        font.pixelSize: 11
                        font.letterSpacing: 0.5
                        color: Theme.palette.mutedText
                    }
                }
                MemberRow {
                    x: 2
                    width: parent.width - 4
                    height: implicitHeight + 10
                    memberID: entry.memberID
                    user: entry.user
                    joinedAt: entry.joinedAt
                    displayLabel: entry.displayLabel
                    handle: entry.handle
                    pill: entry.pill
                    canMessage: entry.canMessage
                    presence: entry.presence
                    opening: entry.opening
                    store: panel.store
                    onOpenConversation: (id) => membersModel.openConversation(id)
                    onContextMenuRequested: (id, px, py) => {
                        if (entry.removeAction === "")
                            return
                        rowMenu.memberID = id
                        rowMenu.leaving = entry.removeAction === "leave"
                        rowMenu.popup()
                    }
                }
            }
        }

        Row {
            visible: membersModel.emptyState !== ""
            spacing: 8
            BusyIndicator {
                visible: membersModel.emptyState === "loading"
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
            Symbol {
                visible: membersModel.emptyState === "failed"
                name: "exclamationmark.circle"
                size: Theme.subheadlineSize
                color: Theme.palette.danger
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: membersModel.emptyState === "loading" ? "Loading members…"
                    : membersModel.emptyState === "failed" ? "Could not load members." : "No members."
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadlineSize
                color: membersModel.emptyState === "failed" ? Theme.palette.danger : Theme.palette.secondaryText
            }
        }
    }

    PallixMenu {
        id: rowMenu
        property string memberID
        property bool leaving: false
        PallixMenuItem {
            text: rowMenu.leaving ? "Leave channel" : "Remove from room"
            symbol: rowMenu.leaving ? "rectangle.portrait.and.arrow.right" : "person.badge.minus"
            destructive: true
            onTriggered: membersModel.requestRemoval(rowMenu.memberID)
        }
    }

    PallixDialog {
        objectName: "removalConfirmation"
        parent: Overlay.overlay
        visible: membersModel.confirmingRemoval
        title: membersModel.confirmTitle
        message: membersModel.confirmMessage
        actionText: membersModel.confirmButton
        destructive: true
        onActionTriggered: membersModel.confirmRemoval()
        onRejected: membersModel.cancelRemoval()
    }
    PallixDialog {
        objectName: "membershipUnchangedAlert"
        parent: Overlay.overlay
        visible: membersModel.removalFailure !== ""
        title: "Membership unchanged"
        message: membersModel.removalFailure
        onClosed: membersModel.clearRemovalFailure()
    }
}
