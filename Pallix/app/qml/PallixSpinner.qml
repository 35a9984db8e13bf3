import QtQuick
import Pallix

// An indeterminate progress indicator: an open ring in the accent colour that turns. The ring is
// painted once; only its rotation animates.
Item {
    id: spinner
    property color color: Theme.palette.action
    property bool running: true
    property real lineWidth: 2.5

    implicitWidth: 20
    implicitHeight: 20
    visible: running
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("In progress")

    Canvas {
        id: ring
        anchors.fill: parent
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
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
    onColorChanged: ring.requestPaint()
}
