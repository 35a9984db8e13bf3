import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A web widget: disabled, loading, its page in the sandboxed web view, or its error, with a
// reload button. The page only loads while the app is in front and, for lazy widgets, on screen.
ColumnLayout {
    id: view
    property alias panel: model.panel
    property alias widgetID: model.widgetID
    property bool inView: true
    spacing: 8

    UrlWidgetModel {
        id: model
        sceneActive: Qt.application.state === Qt.ApplicationActive
        visible: view.inView && view.visible
        availableWidth: view.width > 0 ? view.width : 360
    }
    Component.onDestruction: model.visible = false

    Text {
        visible: model.disabled
        text: "This widget is disabled."
        font.pixelSize: Theme.bodySize
        color: Theme.palette.secondaryText
    }
    Text {
        visible: !model.disabled && model.hasError
        text: model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySize
        color: Theme.palette.danger
        Layout.fillWidth: true
    }
    Item {
        visible: !model.disabled && (model.hasHtml || !model.hasError)
        Layout.preferredWidth: model.frameWidth
        Layout.preferredHeight: model.frameHeight
        Layout.alignment: Qt.AlignHCenter
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.palette.canvas
            border.width: 1
            border.color: Theme.palette.line
        }
        Loader {
            id: page
            anchors.fill: parent
            anchors.margins: 1
            // The web engine is loaded with the first page a widget shows, not with the app; a page
            // is made only once the guard that keeps it in its sandbox is there.
            active: model.hasHtml && WebWidgetGuard.prepare()
            source: active ? "WidgetWebContent.qml" : ""
            onLoaded: item.page = Qt.binding(() => model.pageHtml)
        }
        ColumnLayout {
            anchors.centerIn: parent
            visible: !model.hasHtml
            spacing: 8
            PallixSpinner { Layout.alignment: Qt.AlignHCenter }
            Text {
                text: "Loading widget"
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.mutedText
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
    PallixTextButton {
        visible: !model.disabled
        text: "Reload widget"
        onClicked: model.reloadWidget()
    }
}
