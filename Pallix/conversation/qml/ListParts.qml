import QtQuick

// The headers and footers of lists, as components of a file without bound components: Qt 6.4
// makes a list's header or footer in a bound file only from such a component. Their lists hand
// them their values (a Binding on headerItem / footerItem).
QtObject {
    readonly property Component timelineHeader: TimelineHistoryHeader {}
}
