import QtQuick
import QtQuick.Shapes
import Pallix

// The 1-point outline inside the composer card: tinted while focused or while a drag is over it,
// dashed (6 on, 4 off) while a drag is over it.
Shape {
    id: border
    property real radius: 11
    property bool tinted: false
    property bool dashed: false
    readonly property color strokeColor: tinted ? Qt.alpha(Theme.palette.action, 0.5) : Theme.palette.line
    antialiasing: true

    ShapePath {
        id: path
        strokeWidth: 1
        strokeColor: border.strokeColor
        fillColor: "transparent"
        strokeStyle: border.dashed ? ShapePath.DashLine : ShapePath.SolidLine
        // Dash lengths are in units of the stroke width.
        dashPattern: [6, 4]
        readonly property real r: border.radius
        readonly property real w: border.width - 0.5
        readonly property real h: border.height - 0.5
        startX: 0.5 + r
        startY: 0.5
        PathLine { x: path.w - path.r; y: 0.5 }
        PathArc { x: path.w; y: 0.5 + path.r; radiusX: path.r; radiusY: path.r }
        PathLine { x: path.w; y: path.h - path.r }
        PathArc { x: path.w - path.r; y: path.h; radiusX: path.r; radiusY: path.r }
        PathLine { x: 0.5 + path.r; y: path.h }
        PathArc { x: 0.5; y: path.h - path.r; radiusX: path.r; radiusY: path.r }
        PathLine { x: 0.5; y: 0.5 + path.r }
        PathArc { x: 0.5 + path.r; y: 0.5; radiusX: path.r; radiusY: path.r }
    }
}
