import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Listening

// A modal dialog with a title and a slider (no buttons; closed by dismissing it). The
// slider shows `value` and reports every move at once, so what it controls follows it.
Dialog {
    id: root
    required property ListenPageState listen
    property int divisions: 10
    property real from: 0
    property real to: 1
    property real value: 0
    signal moved(real value)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true // takes the keyboard while open: the arrows move the slider, Esc closes it
    width: Math.min(parent ? parent.width - 32 : 320, 320)

    header: Label {
        text: root.title
        horizontalAlignment: Text.AlignHCenter
        topPadding: 20
        font.pixelSize: 20
    }

    contentItem: ColumnLayout {
        implicitHeight: 100
        spacing: 0
        Label {
            objectName: "sliderValue"
            Layout.alignment: Qt.AlignHCenter
            text: root.listen.oneDecimal(slider.value)
            font.family: "Fixed"
            font.bold: true
            font.pixelSize: 24
        }
        Slider {
            id: slider
            objectName: "dialogSlider"
            focus: true // the dialog's keyboard goes to the slider
            Layout.fillWidth: true
            from: root.from
            to: root.to
            stepSize: (root.to - root.from) / root.divisions
            snapMode: Slider.SnapAlways
            value: root.value
            onMoved: root.moved(value)
        }
    }
}
