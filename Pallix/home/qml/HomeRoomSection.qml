pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A titled panel of room rows, in one column with dividers or in a grid.
PallixPanel {
    id: section
    property string title
    property var rows: null
    property string emptyMessage
    property int columns: 1
    property bool offersNewMessage: false
    property SpaceDashboard dashboard: null
    signal newMessage()

    readonly property int rowCount: rows ? rows.count : 0
    implicitHeight: body.implicitHeight + 32

    ColumnLayout {
        id: body
        x: 16
        y: 16
        width: section.width - 32
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2
            Layout.bottomMargin: 4
            Layout.minimumHeight: 44
            spacing: 8
            Text {
                text: section.title
                textFormat: Text.PlainText
                font.family: Theme.displayFont
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.palette.text
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            AbstractButton {
                objectName: "home.new-direct"
                visible: section.offersNewMessage
                implicitHeight: 44
                implicitWidth: newLabel.implicitWidth + 8
                Accessible.name: "New message"
                Accessible.role: Accessible.Button
                contentItem: HomeNewMessageLabel {
                    id: newLabel
                    size: 12
                }
                onClicked: section.newMessage()
            }
        }

        Text {
            visible: section.rowCount === 0
            text: section.emptyMessage
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.secondaryText
            wrapMode: Text.Wrap
            topPadding: 12
            bottomPadding: 12
            Layout.fillWidth: true
        }

        GridLayout {
            visible: section.rowCount > 0
            columns: Math.max(1, section.columns)
            columnSpacing: 20
            rowSpacing: section.columns >= 2 ? 8 : 0
            Layout.fillWidth: true

            Repeater {
                model: section.rows
                delegate: HomeRoomRow {
                    dashboard: section.dashboard
                    showsDivider: section.columns < 2
                    // Equal preferred widths share the row equally between the columns.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.minimumWidth: 0
                    Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                }
            }
        }
    }
}
