import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Korvel.Core
import Korvel.Utils
import Korvel.Theme

// The window's one message bar at the bottom: the text and its action ("OK", or "Retry"
// and the like); it goes away after its display time or at once on the action. What it
// shows comes from SnackBar. Laid over the whole window; only the bar takes clicks.
Item {
    Connections {
        target: SnackBar
        function onShown() { timer.restart() }
    }
    Timer {
        id: timer
        interval: SnackBar.durationMs
        onTriggered: SnackBar.hide()
    }
    // A message shown before the window's first frame was drawn, when this was not built yet.
    Component.onCompleted: if (SnackBar.visible) timer.start()

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        anchors.bottomMargin: 8 + SnackBar.bottomInset
        height: Math.max(48, row.implicitHeight + 16)
        radius: 4
        color: Themes.dark ? "#E6E1E5" : "#313033"
        visible: SnackBar.visible

        MouseArea { anchors.fill: parent } // the bar takes its own clicks

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            DataLabel {
                objectName: "snackBarText"
                Layout.fillWidth: true
                text: SnackBar.text
                wrapMode: Text.Wrap
                color: Themes.dark ? "#313033" : "#F4EFF4"
            }
            Button {
                objectName: "snackBarOk"
                text: SnackBar.actionLabel
                flat: true
                Material.foreground: Themes.dark ? "#6750A4" : "#D0BCFF"
                onClicked: SnackBar.ok()
            }
        }
    }
}
