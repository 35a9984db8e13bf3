import QtQuick
import Pallix
import QtQuick.Shapes

// The circular picture of a person: the photo when one loads, else coloured initials; with an
// optional presence dot.
Item {
    id: avatar
    property var user: null
    property var fallbackName: undefined
    property real size: 32
    property var presence: undefined
    property color presenceRing: Theme.palette.surface
    property var accounts: Environment.accounts

    readonly property bool dark: Theme.dark
    readonly property real hue: model.hue
    readonly property bool showsPhoto: photo.valid

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: model.accessibilityText

    AvatarModel {
        id: model
        user: avatar.user
        fallbackName: avatar.fallbackName
        presence: avatar.presence
        size: avatar.size
        accounts: avatar.accounts
    }

    // A shared image, not an effect per avatar: a long list shows many of them.
    SoftShadow {
        x: face.x - blur
        y: face.y - blur + Math.max(avatar.size * 0.08, 1)
        width: face.width + 2 * blur
        height: face.height + 2 * blur
        blur: Math.max(avatar.size * 0.18, 2)
        cornerRadius: avatar.size / 2
        color: Qt.hsva(avatar.hue, 0.6, avatar.dark ? 0.08 : 0.35, avatar.dark ? 0.32 : 0.12)
        Accessible.ignored: true
    }
    Item {
        id: face
        width: avatar.size
        height: avatar.size
        Accessible.ignored: true

        Shape {
            anchors.fill: parent
            visible: !photo.valid
            ShapePath {
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0
                    y1: 0
                    x2: avatar.size
                    y2: avatar.size
                    GradientStop {
                        position: 0
                        color: avatar.dark ? Qt.hsva(avatar.hue, 0.70, 0.52, 0.2) : Qt.hsva(avatar.hue, 0.92, 0.97, 0.8)
                    }
                    GradientStop {
                        position: 1
                        color: avatar.dark ? Qt.hsva(avatar.hue, 0.32, 0.24, 1) : Qt.hsva(avatar.hue, 0.72, 0.87, 1)
                    }
                }
                PathAngleArc {
                    centerX: avatar.size / 2
                    centerY: avatar.size / 2
                    radiusX: avatar.size / 2
                    radiusY: avatar.size / 2
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
        Text {
            anchors.centerIn: parent
            visible: !photo.valid
            text: model.initials
            textFormat: Text.PlainText
            font.pixelSize: Math.max(avatar.size * 0.36, 10)
            font.weight: Font.DemiBold
            color: avatar.dark ? Qt.hsva(avatar.hue, 0.72, 0.88, 1) : Qt.hsva(avatar.hue, 0.52, 0.28, 1)
        }
        PallixImage {
            id: photo
            anchors.fill: face
            circular: true
            data: model.imageData
            visible: valid
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.hsva(avatar.hue, avatar.dark ? 0.65 : 0.62, avatar.dark ? 0.70 : 0.54, 0.18)
            antialiasing: true
        }
    }
    Item {
        id: dotBox
        visible: avatar.presence !== undefined && avatar.presence !== null
        width: model.dotDiameter + 2 * model.dotRing
        height: width
        x: avatar.size - width + model.dotRing
        y: avatar.size - height + model.dotRing
        Accessible.ignored: true

        Rectangle {
            anchors.centerIn: parent
            width: model.dotDiameter
            height: width
            radius: width / 2
            color: avatar.presence === true ? Theme.palette.online : Theme.palette.offline
            border.width: model.dotRing
            border.color: avatar.presenceRing
            antialiasing: true
        }
    }
}
