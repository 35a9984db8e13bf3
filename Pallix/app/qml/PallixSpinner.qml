import QtQuick
import Pallix

// An indeterminate progress indicator: an open ring in the accent colour that turns. The ring is
// painted once and turns in steps, not every frame: under software GL each frame redraws the whole
// window, and a smooth turn kept several cores drawing for as long as it showed. It turns only
// while it runs and is visible.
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
        rotation: spinner.step * 360 / spinner.steps
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = spinner.color
            ctx.lineWidth = spinner.lineWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            const r = (Math.min(width, height) - spinner.lineWidth) / 2
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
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
}
