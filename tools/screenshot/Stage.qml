import QtQuick
import Pallix

// The steps of a screenshot run that go through a room screen's own items.
QtObject {
    // Opens the menu, dialog or picker of the named screen over the room once its rows are laid out.
    function stageRoom(screen, name) {
        if (["details", "members", "user-card", "webhooks", "webhook-secret", "channel-settings", "add-people", "sharing"].indexOf(name) >= 0) {
            stageDetails(screen, name)
            return
        }
        if (name === "call-log") {
            screen.timeline.list.positionViewAtEnd()
            return
        }
        if (name === "code-overflow") {
            screen.openThread("r-engineering-m103")
            return
        }
        const list = screen.timeline.list
        for (let i = list.count - 1; i >= 0; --i) {
            const row = list.itemAtIndex(i)
            if (!row)
                continue
            const bubble = row.bubble
            // The newest message: its picker has no room below and opens above the button.
            if (name === "reaction-picker") {
                HoverToolbarPresenter.show(bubble.card)
                bubble.showReactionPicker = true
                return
            }
            if (bubble.message.canDelete) {
                if (name === "delete-dialog")
                    bubble.confirmingDelete = true
                else
                    bubble.openContextMenu(bubble.card.width * 0.45, 24)
                return
            }
        }
    }

    // The room's details: the members card, a member's menu or card, the webhooks or a new secret.
    function stageDetails(screen, name) {
        // The first step opens the panel; the second, once its lists have loaded, the rest.
        if (screen.inspector !== "details") {
            screen.inspector = "details"
            return
        }
        stageDetailsPanel(screen, name)
    }
    function findNamed(item, objectName) {
        if (!item)
            return null
        if (item.objectName === objectName)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], objectName)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const inContent = findNamed(item.contentItem, objectName)
            if (inContent)
                return inContent
        }
        return null
    }
    function stageDetailsPanel(screen, name) {
        const panel = findNamed(screen, "roomDetailsPanel")
        if (!panel)
            return
        if (name === "webhooks" || name === "webhook-secret") {
            panel.model.select("webhooks")
            if (name === "webhook-secret") {
                Qt.callLater(() => {
                    const pane = findNamed(panel, "webhooksPane")
                    if (pane && !pane.model.revealed && !pane.model.isCreating) {
                        pane.model.name = "Release notes"
                        pane.model.create()
                    }
                })
            }
            return
        }
        if (name === "add-people") {
            panel.showAddPeople = true
            return
        }
        if (name === "channel-settings" || name === "sharing") {
            panel.model.select(name === "sharing" ? "sharing" : "settings")
            return
        }
        if (name === "user-card" || name === "members") {
            Qt.callLater(() => {
                const members = findNamed(panel, "membersPanel")
                const button = findNamed(members, "memberProfileButton")
                if (!button)
                    return
                if (name === "user-card")
                    button.clicked()
                else
                    members.model.requestRemoval(members.model.data(members.model.index(1, 0), 257))
            })
        }
    }
}
