import QtQuick
import QtQuick.Layouts
import Pallix

// The title and subtitle at the top of a dashboard page.
ColumnLayout {
    id: heading
    property string title
    property string subtitle

    spacing: 4
    Text {
        text: heading.title
        textFormat: Text.PlainText
        font.family: Theme.displayFont
        font.pixelSize: 26
        font.weight: Font.DemiBold
        color: Theme.palette.text
        elide: Text.ElideRight
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }
    Text {
        text: heading.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.palette.secondaryText
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}
