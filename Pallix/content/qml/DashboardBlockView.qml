pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One block of a dashboard, in the form its type asks for: a metric, a line chart with its values,
// a table, action links, an image link, a title or text. Nothing is fetched from the network.
ColumnLayout {
    id: view
    required property var block
    signal openLink(string url)
    spacing: 4

    // Metric.
    ColumnLayout {
        visible: view.block.form === "metric"
        spacing: 4
        Layout.fillWidth: true
        Text {
            text: view.block.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.secondaryText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            text: view.block.value
            textFormat: Text.PlainText
            font.pixelSize: 30
            font.weight: Font.DemiBold
            color: Theme.palette.text
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            text: view.block.status
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnoteSize
            color: Theme.palette.mutedText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
    }

    // Chart.
    ColumnLayout {
        visible: view.block.form === "chart"
        spacing: 8
        Layout.fillWidth: true
        Text {
            text: view.block.chartTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.headlineSize
            font.weight: Font.DemiBold
            color: Theme.palette.text
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        ContentLineChart {
            Layout.fillWidth: true
            Layout.preferredHeight: 130
            points: view.block.points
            axisTitle: view.block.axisTitle
        }
        ContentDisclosure {
            title: "View values"
            Layout.fillWidth: true
            Repeater {
                model: view.block.points
                delegate: RowLayout {
                    id: pointRow
                    required property var modelData
                    Layout.fillWidth: true
                    Text {
                        text: pointRow.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.secondaryText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Text {
                        text: pointRow.modelData.valueText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.text
                    }
                }
            }
        }
    }

    // Table: lines of cells joined by bars, scrolling sideways.
    Flickable {
        visible: view.block.form === "table"
        Layout.fillWidth: true
        implicitHeight: tableLines.implicitHeight + (hBar.visible ? 10 : 0)
        contentWidth: tableLines.implicitWidth
        contentHeight: tableLines.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { id: hBar; policy: ScrollBar.AsNeeded }
        Column {
            id: tableLines
            spacing: 2
            Text {
                text: view.block.tableHeader
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: Theme.bodySize - 1
                font.bold: true
                color: Theme.palette.text
            }
            Repeater {
                model: view.block.tableRows
                delegate: Text {
                    id: tableRow
                    required property string modelData
                    text: tableRow.modelData
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.bodySize - 1
                    color: Theme.palette.text
                }
            }
        }
    }

    // Actions: one link per openable address.
    Repeater {
        model: view.block.form === "actions" ? view.block.actions : []
        delegate: PallixTextButton {
            id: action
            required property var modelData
            text: action.modelData.text
            font.pixelSize: Theme.bodySize
            onClicked: view.openLink(action.modelData.url)
        }
    }

    // Image: only a link to it.
    PallixTextButton {
        visible: view.block.form === "image" && view.block.imageURL !== undefined
        text: view.block.imageLabel
        onClicked: view.openLink(view.block.imageURL)
    }

    // Title and text: selectable.
    TextEdit {
        visible: view.block.form === "text"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: view.block.text
        font.pixelSize: view.block.headline ? Theme.headlineSize : Theme.bodySize
        font.weight: view.block.headline ? Font.DemiBold : Font.Normal
        color: Theme.palette.text
        selectionColor: Theme.palette.selection
        selectedTextColor: Theme.palette.text
    }
}
