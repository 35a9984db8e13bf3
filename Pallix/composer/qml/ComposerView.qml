import QtQuick
import Pallix

// The message composer of a room, or of one thread of a room when parentID is set.
Item {
    property string roomID
    property string parentID
    implicitHeight: 56
}
