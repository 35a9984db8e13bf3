pragma ComponentBehavior: Bound
import QtQuick
import Pallix

// The composer of a thread panel: a fresh one for every thread.
Column {
    id: holder
    property string roomID
    property string parentID
    // The composer of the thread now shown, null for a moment while it is replaced.
    readonly property ComposerView composer: composers.count > 0 ? composers.itemAt(0) as ComposerView : null

    Repeater {
        id: composers
        // A new key makes the composer anew.
        model: [holder.roomID + ":" + holder.parentID]
        delegate: ComposerView {
            width: holder.width
            roomID: holder.roomID
            parentID: holder.parentID
        }
    }
}
