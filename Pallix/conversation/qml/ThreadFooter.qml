import QtQuick
import QtQuick.Controls
import Pallix

// The thread's footer: a spinner while the replies load, and why they could not.
Column {
    id: footer
    // Set by the thread panel once the list made this footer.
    property ThreadController controller: null
    readonly property bool loading: footer.controller !== null && footer.controller.loading
    readonly property string loadError: footer.controller ? footer.controller.loadError : ""

    width: ListView.view ? ListView.view.width : 0

    Item {
        width: parent.width
        height: footer.loading ? busy.implicitHeight + 16 : 0
        visible: footer.loading
        BusyIndicator {
            id: busy
            anchors.centerIn: parent
            running: footer.loading
        }
    }
    Text {
        width: parent.width
        visible: footer.loadError.length > 0
        text: footer.loadError
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnoteSize
        color: Theme.palette.danger
        wrapMode: Text.Wrap
    }
}
