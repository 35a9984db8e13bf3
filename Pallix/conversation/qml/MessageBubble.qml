pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// One message as its slice of a group card: the sender header on the first slice, then the text
// (or a call record, or the deletion notice), link previews, attachments, reactions and the
// thread summary. Hosts the hover toolbar, the context menu, the edit sheet and the deletion
// dialogs.
Item {
    id: bubble
    // The row's roles (TimelineModel).
    property var message
    property string roomID
    property bool inThread: false
    // Whether the message is on screen: its link previews are asked for only once it is.
    property bool inView: true
    readonly property bool startsGroup: !!message.startsGroup
    readonly property bool endsGroup: !!message.endsGroup
    readonly property bool deleted: !!message.deleted
    readonly property real bodySize: 15
    readonly property real senderSize: 13

    property bool isHovering: false
    property bool showReactionPicker: false
    property bool editing: false
    property bool confirmingDelete: false
    // The executor of the buttons and the menu, made on first use (most rows never need one):
    // see ensureActions(). What the message offers is read from the row.
    property MessageActionsModel actions: null
    readonly property alias card: card

    signal openThread(string messageID)

    implicitHeight: card.height + card.y
    z: showReactionPicker ? 2 : 0
    Behavior on z { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    Accessible.role: Accessible.Grouping
    Accessible.name: (message.senderName || "") + ", " + (message.text || "")

    Instantiator {
        id: actionsMaker
        active: false
        delegate: MessageActionsModel {
            store: Environment.store
            accounts: Environment.accounts
            roomID: bubble.roomID
            messageID: bubble.message.messageId || ""
            inThread: bubble.inThread
            canEdit: !!bubble.message.canEdit
            canDelete: !!bubble.message.canDelete
            isSaved: !!bubble.message.isSaved
        }
        onObjectAdded: (index, object) => bubble.actions = object as MessageActionsModel
    }

    // The row is set aside to show another message later: what was open for this one closes,
    // as it did when the row went away.
    function setAside() {
        HoverToolbarPresenter.anchorGone(card)
        isHovering = false
        showReactionPicker = false
        editing = false
        confirmingDelete = false
        contextMenu.active = false
        // Tested against null: Qt 6.4's compiler crashes on a plain truth test of a cast before a write.
        const shownHeader = headerRows.itemAt(0) as MessageHeader
        if (shownHeader !== null)
            shownHeader.showSenderCard = false
        const shownReactions = reactionRows.itemAt(0) as ReactionRow
        if (shownReactions !== null)
            shownReactions.showPicker = false
        // The executor goes too: what it was still doing for the old message ends with it.
        if (actions) {
            actions.deleteFailure = ""
            actions = null
            actionsMaker.active = false
        }
    }

    function ensureActions() {
        // Made at once: the caller uses it right away.
        actionsMaker.active = true
        return bubble.actions
    }

    Item {
        id: card
        objectName: "messageCard"
        // Read by the toolbar's presenter.
        property bool hoverToolbarEnabled: !bubble.deleted
        property bool keepsOpen: bubble.showReactionPicker
        onHoverToolbarEnabledChanged: HoverToolbarPresenter.anchorChanged(card)
        onKeepsOpenChanged: HoverToolbarPresenter.anchorChanged(card)
        onWidthChanged: HoverToolbarPresenter.anchorChanged(card)
        onHeightChanged: HoverToolbarPresenter.anchorChanged(card)
        Component.onDestruction: HoverToolbarPresenter.anchorGone(card)

        x: bubble.inThread ? 12 : 22
        y: bubble.startsGroup ? 8 : 0
        width: bubble.width - 2 * x
        height: body.implicitHeight + (bubble.startsGroup ? 12 : 3) + (bubble.endsGroup ? 12 : 3)

        HoverHandler {
            id: hover
            onHoveredChanged: {
                // The toolbar this brings up acts through the executor.
                if (hovered)
                    bubble.ensureActions()
                bubble.isHovering = hovered
                HoverToolbarPresenter.cardHovered(card, hovered)
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: bubble.openContextMenu()
        }
        TapHandler {
            // A click on the card itself does nothing (text keeps its own selection and links).
            acceptedButtons: Qt.LeftButton
            gesturePolicy: TapHandler.WithinBounds
        }

        // The slice's fill and outline: one rounded rectangle, reaching past the slice where its
        // group goes on, so that only the group's ends round and its slices draw one line.
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                readonly property real overhang: 12
                y: bubble.startsGroup ? 0 : -overhang
                width: parent.width
                height: parent.height - y + (bubble.endsGroup ? 0 : overhang)
                radius: 10
                color: bubble.isHovering ? Theme.palette.highlight : Theme.palette.surface
                border.width: 1
                border.color: Theme.palette.line
                antialiasing: true
            }
        }
        Rectangle {
            // The mark of the user's own messages.
            visible: !!bubble.message.isOwn
            x: 0
            y: bubble.startsGroup ? 9 : 0
            width: 2
            height: card.height - y - (bubble.endsGroup ? 9 : 0)
            color: Theme.palette.action
        }

        Column {
            id: body
            x: 12
            y: bubble.startsGroup ? 12 : 3
            width: card.width - 24

            // A row that continues its sender's group shows its time beside the text instead.
            Repeater {
                id: headerRows
                model: bubble.startsGroup ? 1 : 0
                delegate: MessageHeader {
                    width: body.width
                    message: bubble.message
                    senderSize: bubble.senderSize
                }
            }

            Item {
                id: contentRow
                width: parent.width
                implicitHeight: Math.max(content.implicitHeight, continuationTime.implicitHeight) + 6

                Column {
                    id: content
                    x: 34
                    y: 3
                    width: contentRow.width - 34 - (continuationTime.visible ? continuationTime.implicitWidth + 8 : 0)

                    // Made only for the rows that show them, like the parts below.
                    Repeater {
                        model: bubble.deleted ? 1 : 0
                        delegate: Label {
                            text: "This message was deleted."
                            font.pixelSize: 13
                            font.italic: true
                            color: Theme.palette.mutedText
                        }
                    }
                    Repeater {
                        model: !bubble.deleted && !!bubble.message.callEvent ? 1 : 0
                        delegate: CallLogCard {
                            width: Math.min(implicitWidth, content.width)
                            text: bubble.message.text || ""
                        }
                    }
                    MarkdownBody {
                        visible: !bubble.deleted && !bubble.message.callEvent && (bubble.message.text || "") !== ""
                        width: parent.width
                        blocks: visible ? (bubble.message.blocks || []) : []
                        fontSize: bubble.bodySize
                    }
                    Repeater {
                        model: !bubble.deleted && !bubble.message.callEvent && (bubble.message.text || "") !== ""
                               && !!bubble.message.edited ? 1 : 0
                        delegate: Label {
                            topPadding: 2
                            text: "(edited)"
                            font.pixelSize: 11
                            color: Theme.palette.mutedText
                        }
                    }
                    LinkPreviewList {
                        visible: !bubble.deleted
                        width: parent.width
                        messageID: bubble.message.messageId || ""
                        text: bubble.message.text || ""
                        deleted: bubble.deleted
                        active: bubble.inView
                    }
                    Repeater {
                        model: !bubble.deleted && (bubble.message.attachments || []).length > 0 ? 1 : 0
                        delegate: AttachmentList {
                            width: content.width
                            attachments: bubble.message.attachments
                        }
                    }
                    Repeater {
                        id: reactionRows
                        model: !bubble.deleted && (bubble.message.reactions || []).length > 0 ? 1 : 0
                        delegate: ReactionRow {
                            width: content.width
                            reactions: bubble.message.reactions
                            actions: bubble.actions
                            onActionsNeeded: bubble.ensureActions()
                        }
                    }
                    Repeater {
                        model: !bubble.inThread && !bubble.deleted && !!bubble.message.showsThreadSummary ? 1 : 0
                        delegate: AbstractButton {
                            objectName: "threadSummary"
                            topPadding: 6
                            bottomPadding: 2
                            onClicked: bubble.openThread(bubble.message.messageId)
                            Accessible.name: summaryCount.text
                            contentItem: Row {
                                spacing: 8
                                Symbol {
                                    name: "bubble.left.and.bubble.right"
                                    size: 14
                                    color: Theme.palette.action
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Label {
                                    id: summaryCount
                                    text: bubble.message.replyCountText || ""
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.palette.action
                                }
                                Label {
                                    visible: (bubble.message.latestReplyTime || "") !== ""
                                    text: "last " + (bubble.message.latestReplyTime || "")
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.palette.mutedText
                                }
                            }
                        }
                    }
                }
                Label {
                    id: continuationTime
                    visible: !bubble.startsGroup
                    anchors.right: parent.right
                    y: 5
                    text: bubble.message.timeText || ""
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                }
            }
        }
    }

    // The toolbar floats on the window's overlay layer while this card is the presenter's.
    Repeater {
        parent: bubble.Overlay.overlay
        model: HoverToolbarPresenter.current === card && bubble.actions !== null ? 1 : 0
        delegate: MessageActionRow {
            visible: HoverToolbarPresenter.hasFrame
            x: HoverToolbarPresenter.frame.x
            y: HoverToolbarPresenter.frame.y
            // Under every popup of the overlay, so that a modal dialog's dimming covers it.
            z: -1
            actions: bubble.actions
            canOpenThread: !!bubble.message.canOpenThread
            canEdit: !!bubble.message.canEdit
            canDelete: !!bubble.message.canDelete
            showReactions: bubble.showReactionPicker
            onShowReactionsRequested: (open) => bubble.showReactionPicker = open
            onOpenThread: bubble.openThread(bubble.message.messageId)
            onEdit: bubble.editing = true
            onRemove: bubble.confirmingDelete = true
        }
        onItemAdded: (index, item) => HoverToolbarPresenter.setToolbar(item)
    }
    Connections {
        target: HoverToolbarPresenter
        function onDismissed(anchor) {
            if (anchor === card) {
                bubble.isHovering = false
                bubble.showReactionPicker = false
            }
        }
    }

    // The menu and the dialogs below are made on first use: most rows never need them.
    Instantiator {
        id: contextMenu
        active: false
        delegate: PallixMenu {
            id: menu
            parent: card
            Instantiator {
                model: bubble.actions ? bubble.actions.menuEntries : []
                delegate: PallixMenuItem {
                    required property var modelData
                    objectName: modelData.kind === "save" ? bubble.actions.saveIdentifier : "menu." + modelData.kind
                    text: modelData.title
                    enabled: modelData.enabled
                    symbol: modelData.symbol
                    destructive: modelData.destructive
                    Accessible.name: modelData.title
                    onTriggered: bubble.menuAction(modelData.kind)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }

    // At the pointer, or at a point of the card.
    function openContextMenu(x, y) {
        bubble.ensureActions()
        contextMenu.active = true
        const menu = contextMenu.object as PallixMenu
        if (x === undefined)
            menu.popup()
        else
            menu.popup(card, x, y)
    }

    function menuAction(kind) {
        switch (kind) {
        case "save": bubble.ensureActions().toggleSaved(true); break
        case "thread": bubble.openThread(bubble.message.messageId); break
        case "copyText": bubble.ensureActions().copyText(); break
        case "copyLink": bubble.ensureActions().copyLink(); break
        case "edit": bubble.editing = true; break
        case "delete": bubble.confirmingDelete = true; break
        }
    }

    Instantiator {
        active: bubble.editing && bubble.actions !== null
        delegate: MessageEditSheet {
            parent: bubble.Overlay.overlay
            actions: bubble.actions
            originalText: bubble.actions.messageText
            onClosed: bubble.editing = false
            Component.onCompleted: open()
        }
    }

    Instantiator {
        active: bubble.confirmingDelete
        delegate: PallixDialog {
            id: deleteConfirmation
            objectName: "deleteConfirmation"
            parent: bubble.Overlay.overlay
            title: "Delete this message?"
            message: "Everyone in this room sees it disappear. Attachments go with it."
            actionText: "Delete"
            destructive: true
            actionButton.objectName: "confirmDelete"
            Component.onCompleted: open()
            onClosed: bubble.confirmingDelete = false
            onActionTriggered: bubble.ensureActions().deleteMessage()
        }
    }

    Instantiator {
        active: bubble.actions !== null && bubble.actions.deleteFailure !== ""
        delegate: PallixDialog {
            objectName: "deleteFailure"
            parent: bubble.Overlay.overlay
            title: "Not deleted"
            Component.onCompleted: open()
            onClosed: bubble.actions.deleteFailure = ""
            Label {
                objectName: "deleteFailureText"
                width: parent.width
                text: bubble.actions.deleteFailure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySize
                color: Theme.palette.secondaryText
            }
        }
    }
}
