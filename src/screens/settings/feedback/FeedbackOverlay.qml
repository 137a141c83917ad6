import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Settings

// The feedback overlay over the whole window: the screenshot taken when it opened, which
// the user can draw on, above a sheet (a quarter of the window high) with the text and
// the Send button. In e-ink mode the only drawing colour is red.
Popup {
    id: root
    objectName: "feedbackOverlay"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true // takes the keyboard while open: Esc closes it
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "grey" }

    property color penColor: logic.drawingColors[0]
    property var strokes: []

    FeedbackState { id: logic }

    // Takes the screenshot of the window as it is, then shows the overlay over it.
    function start(windowContent) {
        windowContent.grabToImage(function (result) {
            screenshot.source = result.url
            root.strokes = []
            canvas.requestPaint()
            feedbackText.text = ""
            root.penColor = logic.drawingColors[0]
            root.open()
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: drawArea
            objectName: "feedbackDrawArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Image {
                id: screenshot
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                cache: false
            }
            Canvas {
                id: canvas
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.clearRect(0, 0, width, height)
                    ctx.lineWidth = 4
                    ctx.lineCap = "round"
                    for (const stroke of root.strokes) {
                        ctx.strokeStyle = stroke.color
                        ctx.beginPath()
                        for (let i = 0; i < stroke.points.length; ++i) {
                            const p = stroke.points[i]
                            if (i === 0)
                                ctx.moveTo(p.x, p.y)
                            else
                                ctx.lineTo(p.x, p.y)
                        }
                        ctx.stroke()
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onPressed: mouse => {
                    root.strokes.push({ color: root.penColor.toString(), points: [Qt.point(mouse.x, mouse.y)] })
                    canvas.requestPaint()
                }
                onPositionChanged: mouse => {
                    root.strokes[root.strokes.length - 1].points.push(Qt.point(mouse.x, mouse.y))
                    canvas.requestPaint()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: root.height / 4
            color: "#FAFAFA"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Describe your feedback and mark the screenshot"
                        color: "black"
                    }
                    Repeater {
                        model: logic.drawingColors
                        delegate: Rectangle {
                            required property string modelData
                            width: 26
                            height: 26
                            radius: 13
                            color: modelData
                            border.width: root.penColor.toString() === Qt.color(modelData).toString() ? 3 : 1
                            border.color: root.penColor.toString() === Qt.color(modelData).toString() ? "#2196F3" : "#9E9E9E"
                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.penColor = parent.modelData
                            }
                        }
                    }
                }
                TextArea {
                    id: feedbackText
                    objectName: "feedbackText"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: "black"
                    placeholderText: "Your feedback"
                    wrapMode: TextArea.Wrap
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    Button {
                        objectName: "feedbackCancel"
                        text: "Cancel"
                        flat: true
                        onClicked: root.close()
                    }
                    Button {
                        objectName: "feedbackSend"
                        text: "Send"
                        highlighted: true
                        enabled: feedbackText.text.trim().length > 0
                        onClicked: drawArea.grabToImage(function (result) {
                            logic.submit(feedbackText.text, result)
                            root.close()
                        }, Qt.size(drawArea.width * 3, drawArea.height * 3))
                    }
                }
            }
        }
    }
}
