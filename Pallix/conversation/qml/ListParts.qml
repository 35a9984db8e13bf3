import QtQuick

// The headers and footers of the lists in bound-components files. Qt 6.4 makes a list's header or
// footer only from a component of a file without that pragma, so they come from here; their
// lists hand them their values (a Binding on headerItem / footerItem).
QtObject {
    readonly property Component timelineHeader: TimelineHistoryHeader {}
    readonly property Component threadHeader: ThreadRootHeader {}
    readonly property Component threadFooter: ThreadLoadFooter {}
}
