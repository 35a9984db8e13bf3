pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The details inspector of an open room: its title and topic, then one card per section the
// user's rights allow (Members, Sharing, Webhooks, Settings), exactly one of them open.
Rectangle {
    id: details
    objectName: "roomDetailsPanel"
    required property string roomID
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    readonly property alias model: detailsModel
    property bool showAddPeople: false
    signal close()

    color: Theme.palette.page

    RoomDetailsModel {
        id: detailsModel
        store: details.store
        accounts: details.accounts
        roomID: details.roomID
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PallixInspectorHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 10
            title: "Details"
            subtitle: detailsModel.subtitle
            onClose: details.close()
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            visible: detailsModel.showsTopic
            text: detailsModel.topic
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.palette.secondaryText
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 4
            contentWidth: availableWidth

            Column {
                x: 8
                y: 8
                width: scroller.availableWidth - 16
                spacing: 3
                bottomPadding: 16

                Repeater {
                    model: detailsModel.sections
                    delegate: RoomDetailsCard {
                        required property string modelData
                        width: parent.width
                        section: modelData
                        roomDetails: detailsModel
                        title: detailsModel.sectionTitle(modelData)
                        symbol: detailsModel.sectionSymbol(modelData)
                        open: detailsModel.selection === modelData
                        badge: modelData === "members" ? String(detailsModel.memberCount) : ""
                        showsAddPeople: modelData === "members" && detailsModel.canManageChannel
                        onSelected: detailsModel.select(modelData)
                        onAddPeople: details.showAddPeople = true
                        onDismissed: details.close()
                    }
                }
            }
        }
    }

    AddPeopleSheet {
        parent: Overlay.overlay
        visible: details.showAddPeople
        roomID: details.roomID
        store: details.store
        onClosed: details.showAddPeople = false
    }
}
