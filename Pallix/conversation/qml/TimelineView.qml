import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The scrolling list of one room's top-level messages, with its loading, empty and error states,
// the history error banner and "Load earlier messages". Where the list opens and how it follows
// new messages is decided by the controller; the list only reports geometry and scroll phases.
Item {
    id: timeline
    required property PallixStore store
    required property string roomID
    // The Space named by the error state when the store has no error text.
    property string spaceName
    readonly property alias controller: controller
    readonly property alias list: list
    signal openThread(string messageID)

    ListParts {
        id: parts
    }
    TimelineController {
        id: controller
        store: timeline.store
        roomID: timeline.roomID
        onScrollToEndRequested: list.scrollToEnd()
        onScrollToRowRequested: (row, align, animated) => list.scrollToRow(row, align, animated)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.palette.timelineBackground
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The states below are rare: each is made when it shows.
        ViewLoader {
            Layout.fillWidth: true
            active: controller.showsErrorBanner
            visible: active
            subject: controller
            sourceComponent: Rectangle {
                id: banner
                readonly property ViewLoader host: parent as ViewLoader
                objectName: "historyErrorBanner"
                implicitHeight: bannerRow.implicitHeight + 24
                color: Theme.palette.well
                RowLayout {
                    id: bannerRow
                    anchors.fill: parent
                    anchors.margins: 12
                    Label {
                        text: banner.host.subject.historyError
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.palette.text
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Button {
                        text: "Try again"
                        enabled: !banner.host.subject.loadingHistory
                        onClicked: banner.host.subject.retry()
                    }
                }
            }
        }

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            PallixSpinner {
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                implicitWidth: 32
                implicitHeight: 32
                lineWidth: 3
                // Not for a load that ends within a moment: its steps would also draw frames while
                // the room's first rows are being built.
                running: controller.showsLoadingIndicator
            }

            ViewLoader {
                anchors.fill: parent
                active: controller.contentState === "empty"
                subject: controller
                sourceComponent: PallixEmptyState {
                    readonly property ViewLoader host: parent as ViewLoader
                    objectName: "emptyState"
                    title: host.subject.emptyTitle
                    subtitle: "A place to share ideas, ask questions and keep the conversation moving."
                    symbol: host.subject.emptySymbol
                }
            }

            ViewLoader {
                anchors.fill: parent
                active: controller.contentState === "error"
                subject: controller
                spaceName: timeline.spaceName
                sourceComponent: Item {
                    id: failure
                    readonly property ViewLoader host: parent as ViewLoader
                    objectName: "errorState"
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 360)
                        spacing: 10
                        Symbol {
                            name: "exclamationmark.bubble"
                            size: 34
                            color: Theme.palette.secondaryText
                            Layout.alignment: Qt.AlignHCenter
                        }
                        Label {
                            text: "Could not load messages"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.title3Size
                            font.weight: Font.DemiBold
                            color: Theme.palette.text
                            horizontalAlignment: Text.AlignHCenter
                            Layout.fillWidth: true
                        }
                        Label {
                            text: failure.host.subject.historyError.length > 0 ? failure.host.subject.historyError
                                  : "Check the connection to " + (failure.host.spaceName.length > 0 ? failure.host.spaceName : "this Space") + "."
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadlineSize
                            color: Theme.palette.secondaryText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Button {
                            text: "Try again"
                            Layout.alignment: Qt.AlignHCenter
                            onClicked: failure.host.subject.retry()
                        }
                    }
                }
            }

            MessageList {
                id: list
                roomID: timeline.roomID
                readonly property bool shown: controller.contentState === "list"
                visible: shown
                width: Math.min(area.width, 780)
                height: area.height
                anchors.horizontalCenter: parent.horizontalCenter
                // Rows laid out at no size are about 0 high and the list would build every one of them,
                // so the rows come once the list first has a size (and stay through a later collapse).
                readonly property bool hasSize: width > 0 && height > 0
                property bool hadSize: false
                onHasSizeChanged: if (hasSize) hadSize = true
                // Set whole before the list reports where it stands: moved to its end while the
                // list was still taking the model, it was sent back to the first row and built
                // the rows of both ends twice.
                readonly property var wantedModel: shown && hadSize ? controller.model : null
                property bool takingModel: false
                onWantedModelChanged: takeModel()
                function takeModel() {
                    if (model === wantedModel)
                        return
                    takingModel = true
                    // An unplaced list opens at its end unless the controller puts it elsewhere:
                    // it is moved there before it builds a row, so that the rows it builds first
                    // are those it shows, not the first ones, thrown away at once.
                    const placing = !controller.positionedInitially
                    const buffer = cacheBuffer
                    if (placing) {
                        cacheBuffer = 0
                        displayMarginEnd = -height - 1
                    }
                    // A list makes its first row current, and builds it, as it takes a model: the
                    // rows have no use for a current one, and the first is rarely one shown.
                    const rowDelegate = delegate
                    delegate = null
                    model = wantedModel
                    currentIndex = -1
                    delegate = rowDelegate
                    if (placing) {
                        if (count > 0)
                            positionViewAtEnd()
                        displayMarginEnd = 0
                        cacheBuffer = buffer
                        forceLayout()
                    }
                    takingModel = false
                    reportViewport()
                }
                spacing: 0
                // Short conversations sit at the bottom (once the rows of a new model are in).
                topMargin: takingModel ? 14 : Math.max(14, height - contentHeight - 12)
                bottomMargin: 12
                interactive: !controller.contentFits
                boundsBehavior: controller.contentFits ? Flickable.StopAtBounds : Flickable.DragAndOvershootBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                onShownChanged: shown ? controller.listShown() : controller.listHidden()
                Component.onCompleted: {
                    hadSize = hasSize
                    takeModel()
                    if (shown)
                        controller.listShown()
                }

                // Thread summaries of the rows call this.
                function openThread(messageID) { timeline.openThread(messageID) }

                function reportViewport() {
                    const natural = contentHeight + 26
                    const visibleBottom = contentY + topMargin - originY + height
                    controller.viewportChanged(height, natural, visibleBottom)
                }
                // Set while the list moves to its end. The rows it builds on the way change its
                // height; reported then, each change asked for another move to the end from
                // inside this one, which threw away the rows just built and built them again.
                property bool placingEnd: false
                function scrollToEnd() {
                    if (placingEnd)
                        return
                    placingEnd = true
                    centring.stop()
                    // Builds the last rows; the bottom margin is left to the line below.
                    positionViewAtEnd()
                    contentY = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
                    placingEnd = false
                    reportViewport()
                }
                function scrollToRow(row, align, animated) {
                    if (row < 0 || row >= count)
                        return
                    centring.stop()
                    const mode = align === 1 ? ListView.Center : ListView.Beginning // 1: AlignCenter
                    const from = contentY
                    placeRow(row, mode)
                    if (!animated) {
                        reportViewport()
                        return
                    }
                    const to = contentY
                    contentY = from
                    centring.from = from
                    centring.to = to
                    centring.start()
                }
                // The first pass builds the rows around the target, the second places it by their real heights.
                function placeRow(row, mode) {
                    positionViewAtIndex(row, mode)
                    forceLayout()
                    positionViewAtIndex(row, mode)
                }

                onContentHeightChanged: if (!placingEnd && !takingModel) reportViewport()
                onHeightChanged: if (!takingModel) reportViewport()
                // A narrower list (the thread panel opening) wraps its rows anew: a list that showed
                // its end keeps the newest message in view once the rows have their heights.
                // Not before the controller placed the list: the opening position (the unread
                // marker or a linked message) is its own.
                onWidthChanged: if (shown && count > 0 && controller.positionedInitially
                                    && (controller.pinnedToEnd || atYEnd)) Qt.callLater(list.scrollToEnd)
                onContentYChanged: if (!placingEnd && !takingModel) reportViewport()
                onDraggingChanged: if (dragging) {
                    centring.stop()
                    controller.scrollPhaseChanged("tracking")
                }
                onFlickingChanged: if (flicking && !dragging) controller.scrollPhaseChanged("decelerating")
                onMovementStarted: if (!dragging) controller.scrollPhaseChanged("interacting")
                onMovementEnded: {
                    reportViewport()
                    controller.scrollPhaseChanged("idle")
                }

                NumberAnimation {
                    id: centring
                    target: list
                    property: "contentY"
                    duration: 220
                    easing.type: Easing.OutCubic
                    onFinished: controller.scrollAnimationEnded()
                }

                header: parts.timelineHeader
                Binding {
                    target: list.headerItem
                    property: "controller"
                    value: controller
                }

                delegate: MessageRow {
                    roomID: (ListView.view as MessageList).roomID
                }
            }
        }
    }
}
