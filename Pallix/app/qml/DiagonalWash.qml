import QtQuick
import Pallix
import QtQuick.Shapes

// A linear gradient from the top-leading to the bottom-trailing corner.
Shape {
    id: wash
    property color startColor: "transparent"
    property color middleColor: "transparent"
    property color endColor: "transparent"
    property bool threeStops: false

    Accessible.ignored: true
    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: wash.width
            y2: wash.height
            GradientStop { position: 0; color: wash.startColor }
            GradientStop { position: wash.threeStops ? 0.5 : 1; color: wash.threeStops ? wash.middleColor : wash.endColor }
            GradientStop { position: 1; color: wash.endColor }
        }
        startX: 0
        startY: 0
        PathLine { x: wash.width; y: 0 }
        PathLine { x: wash.width; y: wash.height }
        PathLine { x: 0; y: wash.height }
        PathLine { x: 0; y: 0 }
    }
}
