import QtQuick
import Pallix

// An indeterminate progress indicator: a faint ring with a short arc in the accent colour that
// goes round it. The ring is painted once and turns in steps, not every frame: under software GL
// each frame redraws the whole window, and a smooth turn kept several cores drawing for as long as
// it showed. It turns only while it runs and is visible.
Item {
    id: spinner
    property color color: Theme.palette.action
    property bool running: true
    property real lineWidth: 2.5
    // Whether it is turning; a turn is `steps` steps of `stepMs` each.
    readonly property alias animating: stepper.running
    readonly property int steps: 12
    readonly property int stepMs: 80
    property int step: 0

    implicitWidth: 20
    implicitHeight: 20
    visible: running
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("In progress")

    Canvas {
        id: ring
        anchors.fill: parent
        // Turned about its centre as a whole: a step moves the painted ring, it does not repaint it.
        rotation: spinner.step * 360 / spinner.steps
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - spinner.lineWidth) / 2
            ctx.lineWidth = spinner.lineWidth
            ctx.strokeStyle = Qt.alpha(spinner.color, 0.2)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2)
            ctx.stroke()
            // A quarter turn with a tail that fades into the ring, so the way it turns shows.
            const head = Math.PI * 0.5
            const parts = 8
            for (let i = 0; i < parts; ++i) {
                ctx.strokeStyle = Qt.alpha(spinner.color, 0.25 + 0.75 * (i + 1) / parts)
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, head * i / parts, head * (i + 1) / parts)
                ctx.stroke()
            }
            ctx.fillStyle = spinner.color
            ctx.beginPath()
            ctx.arc(width / 2 + r * Math.cos(head), height / 2 + r * Math.sin(head), spinner.lineWidth / 2, 0,
                    Math.PI * 2)
            ctx.fill()
        }
    }
    Timer {
        id: stepper
        interval: spinner.stepMs
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: spinner.step = (spinner.step + 1) % spinner.steps
    }
    onColorChanged: ring.requestPaint()
    onLineWidthChanged: ring.requestPaint()
}
