pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One widget: its title with the managers' buttons, then either the web widget's page or the
// dashboard (freshness, blocks, time of the last update and, for managers, the integration address).
PallixPanel {
    id: card
    required property var item
    required property bool canManage
    required property RoomContentPanel panel
    // The card lies in the visible part of the list: a lazy web widget loads only then.
    property bool inView: true
    signal openLink(string url)

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: card.item.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.palette.text
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            PallixIconButton {
                focusPolicy: Qt.TabFocus
                boxSize: 30
                symbolSize: 17
                tint: Theme.palette.secondaryText
                visible: card.canManage && card.item.webWidget
                symbol: "slider.horizontal.3"
                help: "Widget settings"
                onClicked: card.panel.startEditingWidget(card.item.id)
            }
            PallixIconButton {
                focusPolicy: Qt.TabFocus
                boxSize: 30
                symbolSize: 17
                tint: Theme.palette.secondaryText
                visible: card.canManage
                symbol: "trash"
                help: "Remove widget"
                destructive: true
                onClicked: card.panel.askToRemove("widgets", card.item.id)
            }
        }

        // A web widget's page, made only for a widget that is one.
        Repeater {
            model: card.item.webWidget ? 1 : 0
            delegate: UrlWidgetView {
                Layout.fillWidth: true
                panel: card.panel
                widgetID: card.item.id
                inView: card.inView
            }
        }

        RowLayout {
            visible: !card.item.webWidget
            spacing: 5
            Symbol {
                name: "clock"
                size: 13
                color: Theme.palette.mutedText
            }
            Text {
                objectName: "freshnessBadge"
                // Read again on every tick of the panel (each 15 s).
                text: card.panel.tick >= 0 ? card.panel.freshness(card.item.id) : ""
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.mutedText
            }
        }

        Repeater {
            model: card.item.webWidget ? [] : card.item.blocks
            delegate: DashboardBlockView {
                required property var modelData
                Layout.fillWidth: true
                block: modelData
                onOpenLink: url => card.openLink(url)
            }
        }

        Text {
            visible: !card.item.webWidget
            text: card.item.updatedText
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnoteSize
            color: Theme.palette.mutedText
        }

        ContentDisclosure {
            visible: !card.item.webWidget && card.canManage
            title: "API details"
            Layout.fillWidth: true
            PallixTextButton {
                text: "Copy API address"
                onClicked: card.panel.copyAPIAddress(card.item.id)
            }
            Text {
                text: card.item.apiDetails
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.palette.mutedText
                Layout.fillWidth: true
            }
        }
    }
}
