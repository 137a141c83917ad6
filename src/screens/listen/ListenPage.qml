import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Listening

// The audiobook player screen: cover or transcript, title and author, the transport
// buttons and the seek bar. Pushed with `book` and `startPosition` (whole milliseconds,
// or undefined to start at the bookmark).
Page {
    id: root
    objectName: "listenPage"
    Accessible.name: root.book ? root.book.title : ""
    required property var book
    property var startPosition: undefined

    readonly property bool shown: visible && (StackView.status === StackView.Active || StackView.view === null)

    Material.accent: Themes.primary
    background: Rectangle { color: Themes.background }

    ListenPageState {
        id: listen
        objectName: "listenState"
        book: root.book
        startPosition: root.startPosition
    }

    header: AppBar {
        title: listen.title
        showBack: true
        onBackClicked: Navigation.navigatorOf(root).popScreen(root)
        ToolButton {
            objectName: "transcriptToggle"
            visible: listen.hasTranscript
            Accessible.name: listen.showTranscript ? "Show cover" : "Show transcript"
            contentItem: MaterialIcon {
                name: listen.showTranscript ? "image" : "subject"
                color: Themes.onBackground
            }
            onClicked: listen.toggleTranscript()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            FailureMessage {
                objectName: "playerFailure"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 480)
                visible: listen.failure !== ""
                text: listen.failure
                onRetry: listen.retry()
            }

            Loader {
                anchors.fill: parent
                active: listen.player.hasSource
                visible: listen.failure === ""
                sourceComponent: ColumnLayout {
                    spacing: 0
                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.margins: 8
                        sourceComponent: listen.showTranscript ? transcriptView : coverView
                    }
                    DataLabel {
                        objectName: "bookTitle"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        text: listen.title
                    }
                    DataLabel {
                        objectName: "bookAuthor"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: listen.author
                    }
                }
            }
        }

        ControlButtons {
            Layout.alignment: Qt.AlignHCenter
            listen: listen
        }

        SeekBar {
            objectName: "seekBar"
            Layout.fillWidth: true
            duration: listen.player.duration
            position: listen.player.position
            bufferedPosition: listen.player.bufferedPosition
            onChangeEnd: (positionMs) => listen.seekTo(positionMs)
        }

        Item { Layout.preferredHeight: 24 }
    }

    Component {
        id: coverView
        Item {
            Image {
                id: cover
                objectName: "cover"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: listen.coverUrl
                visible: status === Image.Ready
            }
            // No cover, or one that cannot be shown.
            Rectangle {
                visible: cover.status !== Image.Ready
                anchors.centerIn: parent
                height: Math.min(parent.height, 320)
                width: height * 2 / 3
                radius: 8
                color: Themes.surface
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "image_not_supported"
                    size: 48
                    color: "grey"
                }
            }
        }
    }

    Component {
        id: transcriptView
        Transcript {
            book: listen.book
            positionSource: listen
        }
    }

    Shortcut {
        sequence: "Space"
        enabled: listen.keyboardShortcuts && root.shown
        onActivated: listen.playPause()
    }
    Shortcut {
        sequence: "Left"
        enabled: listen.keyboardShortcuts && root.shown
        onActivated: listen.skipBack()
    }
    Shortcut {
        sequence: "Right"
        enabled: listen.keyboardShortcuts && root.shown
        onActivated: listen.skipForward()
    }
    Shortcut {
        sequence: "["
        enabled: listen.keyboardShortcuts && root.shown
        onActivated: listen.changeSpeed(-1)
    }
    Shortcut {
        sequence: "]"
        enabled: listen.keyboardShortcuts && root.shown
        onActivated: listen.changeSpeed(1)
    }
}
