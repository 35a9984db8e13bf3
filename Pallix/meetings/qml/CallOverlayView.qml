import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The meetings layer over the main window: notices and the incoming call in the top trailing
// corner, the pill of a minimised call in the bottom trailing corner, and the sheet with the
// pre-join panel or the active call. Empty areas let clicks through to the window below.
Item {
    id: overlay
    required property CallManager calls
    readonly property alias model: overlayModel
    readonly property alias sheet: sheet
    // A window to open by identifier ("pallix-call").
    signal windowRequested(string identifier)

    CallOverlayModel {
        id: overlayModel
        calls: overlay.calls
        onWindowRequested: identifier => overlay.windowRequested(identifier)
        onChanged: overlay.syncSheet()
    }
    function syncSheet() {
        if (overlayModel.sheetPresented && !sheet.opened)
            sheet.open()
        else if (!overlayModel.sheetPresented && sheet.visible)
            sheet.close()
    }
    Component.onCompleted: syncSheet()

    CallAnnouncementRegion {
        calls: overlay.calls
        speaks: !!overlay.calls && !overlay.calls.poppedOut
    }

    // Corner column: notice row, then the ring card or the ongoing-meeting banner.
    ColumnLayout {
        id: corner
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        spacing: 10

        // The corner's pieces and the pill are made while they show: most sessions never see one.
        ViewLoader {
            active: overlayModel.notice !== ""
            visible: active
            Layout.alignment: Qt.AlignRight
            subject: overlayModel
            sourceComponent: Item {
                id: notice
                readonly property ViewLoader host: parent as ViewLoader
                objectName: "noticeRow"
                implicitWidth: Math.min(360, noticeLayout.implicitWidth + 28)
                implicitHeight: noticeLayout.implicitHeight + 20
                CallMaterial { anchors.fill: parent }
                RowLayout {
                    id: noticeLayout
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        objectName: "noticeText"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 360 - 28 - 10 - okButton.implicitWidth
                        text: notice.host.subject.notice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadlineSize
                        color: Theme.palette.text
                    }
                    CallButton {
                        id: okButton
                        text: "OK"
                        onClicked: notice.host.subject.clearNotice()
                    }
                }
            }
        }

        ViewLoader {
            active: overlayModel.ringContent === "ringCard"
            visible: active
            Layout.alignment: Qt.AlignRight
            subject: overlay.calls
            sourceComponent: CallRingCard {
                objectName: "ringCard"
                calls: (parent as ViewLoader).subject
            }
        }

        ViewLoader {
            active: overlayModel.ringContent === "banner"
            visible: active
            Layout.alignment: Qt.AlignRight
            subject: overlayModel
            sourceComponent: Item {
                id: banner
                readonly property ViewLoader host: parent as ViewLoader
                objectName: "ongoingBanner"
                implicitWidth: Math.min(360, bannerRow.implicitWidth + 22)
                implicitHeight: bannerRow.implicitHeight + 16
                CallMaterial { anchors.fill: parent }
                RowLayout {
                    id: bannerRow
                    x: 14
                    width: parent.width - 22
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: Theme.palette.callGreen
                    }
                    Text {
                        objectName: "bannerTitle"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 220
                        text: banner.host.subject.bannerTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: Font.Medium
                        color: Theme.palette.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    CallButton {
                        objectName: "bannerJoin"
                        text: "Join"
                        prominent: true
                        onClicked: banner.host.subject.joinBanner()
                    }
                    PallixIconButton {
                        objectName: "bannerClose"
                        boxSize: 28
                        symbol: "xmark"
                        symbolSize: 15
                        tint: Theme.palette.secondaryText
                        help: "Close"
                        showsHelp: false
                        onClicked: banner.host.subject.closeBanner()
                    }
                }
            }
        }
    }

    // The pill of a minimised call.
    ViewLoader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 12
        anchors.bottomMargin: 12 + 64
        active: overlayModel.pillShown
        subject: overlay.calls
        sourceComponent: CallPillView {
            objectName: "callPill"
            calls: (parent as ViewLoader).subject
        }
    }

    // The sheet: the pre-join panel, or the active call.
    PallixSheet {
        id: sheet
        objectName: "callSheet"
        focus: true
        closePolicy: Popup.CloseOnEscape
        readonly property bool preJoin: overlayModel.sheetContent === "preJoin"
        readonly property real room: overlay.width
        readonly property real roomHeight: overlay.height
        width: preJoin ? Math.min(460, room - 24) : Math.min(Math.max(720, room * 0.82), room - 24)
        height: preJoin ? Math.min(Math.max(520, preJoinPanel.item ? preJoinPanel.item.implicitHeight : 0), roomHeight - 24)
                        : Math.min(Math.max(560, roomHeight * 0.82), roomHeight - 24)
        x: (overlay.width - width) / 2
        y: (overlay.height - height) / 2
        onClosed: {
            // Escape or a click: cancel the join or minimise the call; state decides what shows.
            if (overlayModel.sheetPresented)
                overlayModel.dismissSheet()
            Qt.callLater(overlay.syncSheet)
        }
        background: Rectangle {
            radius: 14
            color: "#0A1210"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.10)
        }
        // Each panel is made the first time it shows and kept from then on: video views start
        // the media back end, which a session without calls never needs. They are loaded by name,
        // so that their types too load only when a meeting first shows.
        onPreJoinChanged: if (preJoin) preJoinPanel.active = true
        readonly property bool inCall: overlayModel.sheetContent === "inCall"
        onInCallChanged: if (inCall) inCallPanel.active = true
        Component.onCompleted: {
            preJoinPanel.active = preJoin
            inCallPanel.active = inCall
        }
        contentItem: Item {
            NamedViewLoader {
                id: preJoinPanel
                anchors.fill: parent
                active: false
                visible: sheet.preJoin
                view: "PreJoinView.qml"
                values: ({ objectName: "preJoinView", calls: overlay.calls, cornerRadius: 14 })
            }
            NamedViewLoader {
                id: inCallPanel
                anchors.fill: parent
                active: false
                visible: sheet.inCall
                view: "InCallView.qml"
                values: ({
                    objectName: "inCallView",
                    calls: overlay.calls,
                    cornerRadius: 14,
                    canPopOut: true,
                    canMinimise: true
                })
            }
            Connections {
                target: inCallPanel.item
                ignoreUnknownSignals: true
                function onPopOut() { overlayModel.popOut() }
                function onMinimise() { overlayModel.minimise() }
            }
        }
    }
}
