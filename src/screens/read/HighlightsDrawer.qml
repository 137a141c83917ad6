import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The highlights drawer: one card per highlight of the item, newest first. Opens by its
// button or a swipe in from the right edge.
Drawer {
    id: root
    property var model
    property var screen
    property bool showDates: true
    property bool compact: false // the other variant: text size 14
    signal highlightChosen(string position)

    edge: Qt.RightEdge
    focus: true // takes the keyboard while open: Esc closes it, the arrows move in it
    width: Math.min(360, parent ? parent.width * 0.85 : 360)
    height: parent ? parent.height : 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            text: "Highlights"
            font.pixelSize: 20
            font.weight: Font.Medium
            Layout.margins: 16
        }

        ListView {
            objectName: "highlightList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: root.model
            delegate: Pane {
                id: card
                required property string text
                required property string position
                required property var createdAt

                objectName: "highlightCard"
                width: ListView.view.width - 16
                x: 8
                padding: 12
                background: Rectangle { radius: 8; color: Themes.surface }

                ColumnLayout {
                    width: parent.width
                    spacing: 6
                    DataLabel {
                        objectName: "highlightCardText"
                        Layout.fillWidth: true
                        text: card.text
                        wrapMode: Text.Wrap
                        font.pixelSize: root.compact ? 14 : 15
                    }
                    DataLabel {
                        visible: root.showDates
                        text: root.screen ? root.screen.createdAtText(card.createdAt) : ""
                        opacity: 0.7
                        font.pixelSize: 12
                    }
                }
                TapHandler {
                    onTapped: {
                        root.highlightChosen(card.position)
                        root.close()
                    }
                }
            }
        }
    }
}
