import QtQuick
import QtQuick.Layouts
import Pallix

// The Activity, Saved and Files pages until their feeds are built: the page's heading and a note.
ColumnLayout {
    id: page
    property string title
    property string subtitle
    property string symbol
    property string note

    spacing: 0
    HomePageHeading {
        title: page.title
        subtitle: page.subtitle
        Layout.fillWidth: true
        Layout.margins: 16
    }
    PallixEmptyState {
        title: page.title
        subtitle: page.note
        symbol: page.symbol
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
