import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Listening

// The transport row: volume, back 30, play/pause (or progress, or replay), forward 30,
// speed.
RowLayout {
    id: root
    required property ListenPageState listen
    readonly property MediaPlayer player: listen.player
    spacing: 0

    ToolButton {
        objectName: "volumeButton"
        Accessible.name: "Adjust volume"
        contentItem: MaterialIcon { name: "volume_up"; color: Material.foreground }
        onClicked: volumeDialog.open()
    }
    ToolButton {
        objectName: "back30Button"
        Accessible.name: "Back 30 seconds"
        contentItem: MaterialIcon { name: "replay_30"; color: Material.foreground }
        onClicked: root.listen.back30()
    }
    Item {
        implicitWidth: 80
        implicitHeight: 80
        BusyIndicator {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            width: 64
            height: 64
            running: visible
            visible: root.listen.transportButton === ListenPageState.Progress
        }
        ToolButton {
            objectName: "playButton"
            anchors.centerIn: parent
            visible: root.listen.transportButton !== ListenPageState.Progress
            implicitWidth: 80
            implicitHeight: 80
            Accessible.name: root.listen.transportButton === ListenPageState.Pause ? "Pause"
                           : root.listen.transportButton === ListenPageState.Replay ? "Replay" : "Play"
            contentItem: MaterialIcon {
                size: 64
                color: Material.foreground
                name: root.listen.transportButton === ListenPageState.Pause ? "pause"
                    : root.listen.transportButton === ListenPageState.Replay ? "replay" : "play_arrow"
            }
            onClicked: root.listen.transportPressed()
        }
    }
    ToolButton {
        objectName: "forward30Button"
        Accessible.name: "Forward 30 seconds"
        contentItem: MaterialIcon { name: "forward_30"; color: Material.foreground }
        onClicked: root.listen.forward30()
    }
    ToolButton {
        objectName: "speedButton"
        Accessible.name: "Adjust speed"
        ToolTip.visible: hovered && root.listen.keyboardShortcuts
        ToolTip.text: "Speed ([ slower, ] faster)"
        ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
        contentItem: Label {
            text: root.listen.speedText
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: speedDialog.open()
    }

    SliderDialog {
        id: volumeDialog
        objectName: "volumeDialog"
        title: "Adjust volume"
        divisions: 10
        from: 0.0
        to: 1.0
        value: root.player.volume
        listen: root.listen
        onMoved: (value) => { root.player.volume = value }
    }
    SliderDialog {
        id: speedDialog
        objectName: "speedDialog"
        title: "Adjust speed"
        divisions: 15
        from: 0.5
        to: 2.0
        value: root.player.speed
        listen: root.listen
        onMoved: (value) => { root.player.speed = value }
    }
}
