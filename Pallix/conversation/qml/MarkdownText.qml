import QtQuick
import Pallix

// Selectable rich text of one text block or table cell. The markup comes only from our own
// renderer, which escapes all message text; links go through the message link router.
TextEdit {
    id: text
    property string html

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnPress: false
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    color: Theme.palette.text
    selectionColor: Theme.palette.selection
    // The renderer writes links in the light palette's action colour.
    text: Theme.dark ? html.split("#1f5fd6").join(Theme.palette.action.toString()) : html
    onLinkActivated: (link) => MessageLinkRouter.open(link, Environment)

    HoverHandler {
        cursorShape: text.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
