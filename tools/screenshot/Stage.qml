import QtQuick
import Pallix

// The steps of a screenshot run that go through a room screen's own items.
QtObject {
    // Opens the menu, dialog or picker of the named screen over the room once its rows are laid out.
    function stageRoom(screen, name) {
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
            if (bubble.actions.canDelete) {
                if (name === "delete-dialog")
                    bubble.confirmingDelete = true
                else
                    bubble.openContextMenu(bubble.card.width * 0.45, 24)
                return
            }
        }
    }
}
