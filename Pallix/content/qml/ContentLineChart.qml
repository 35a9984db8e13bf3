pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Pallix

// A line through a chart block's points in order, with a y axis of three values and the titles
// "Sample" (x) and the unit or "Value" (y).
Item {
    id: chart
    property var points: []
    property string axisTitle: "Value"
    implicitHeight: 130

    readonly property real minValue: {
        let m = Infinity
        for (const p of points) m = Math.min(m, p.value)
        return m === Infinity ? 0 : m
    }
    readonly property real maxValue: {
        let m = -Infinity
        for (const p of points) m = Math.max(m, p.value)
        return m === -Infinity ? 1 : m
    }
    readonly property real span: maxValue - minValue > 0 ? maxValue - minValue : Math.max(Math.abs(maxValue), 1)
    readonly property real low: maxValue - minValue > 0 ? minValue : minValue - span / 2
    readonly property real leftInset: 44
    readonly property real bottomInset: 20
    readonly property real plotWidth: Math.max(1, width - leftInset - 6)
    readonly property real topInset: 18
    readonly property real plotHeight: Math.max(1, height - bottomInset - topInset)

    function xAt(i) {
        return leftInset + (points.length > 1 ? i * plotWidth / (points.length - 1) : plotWidth / 2)
    }
    function yAt(v) {
        return topInset + plotHeight - (v - low) / span * plotHeight
    }
    function linePath() {
        let d = ""
        for (let i = 0; i < points.length; ++i)
            d += (i === 0 ? "M " : " L ") + xAt(i) + " " + yAt(points[i].value)
        return d
    }
    function axisValue(v) {
        return Math.abs(v) >= 1000 ? Math.round(v).toLocaleString(Qt.locale(), "f", 0)
                                   : Number(v.toPrecision(3)).toLocaleString(Qt.locale(), "f", -128)
    }

    Repeater {
        model: 3
        delegate: Item {
            id: gridLine
            required property int index
            readonly property real value: chart.low + chart.span * gridLine.index / 2
            Rectangle {
                x: chart.leftInset
                y: chart.yAt(gridLine.value)
                width: chart.plotWidth
                height: 1
                color: Theme.palette.line
            }
            Text {
                x: 0
                width: chart.leftInset - 6
                y: chart.yAt(gridLine.value) - height / 2
                horizontalAlignment: Text.AlignRight
                text: chart.axisValue(gridLine.value)
                font.pixelSize: 10
                color: Theme.palette.mutedText
            }
        }
    }
    Shape {
        anchors.fill: parent
        visible: chart.points.length > 0
        ShapePath {
            strokeColor: Theme.palette.action
            strokeWidth: 2
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            PathSvg { path: chart.linePath() }
        }
    }
    Repeater {
        model: chart.points.length
        delegate: Rectangle {
            id: dot
            required property int index
            x: chart.xAt(dot.index) - 3
            y: chart.yAt(chart.points[dot.index].value) - 3
            width: 6
            height: 6
            radius: 3
            color: Theme.palette.surface
            border.width: 2
            border.color: Theme.palette.action
        }
    }
    Text {
        anchors.bottom: parent.bottom
        x: chart.leftInset + chart.plotWidth / 2 - width / 2
        text: "Sample"
        font.pixelSize: 10
        color: Theme.palette.mutedText
    }
    Text {
        text: chart.axisTitle
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Theme.palette.mutedText
        x: 0
        y: 0
    }
    Accessible.role: Accessible.Chart
    Accessible.name: axisTitle + " by sample"
}
