import QtQuick
import QtQuick.Controls
import Korvel.Utils
import Korvel.Theme
import Korvel.Library

// "Continue": the items opened most recently, newest first, each opening straight at the
// place it was left. Shown above the grid, scrolling with it; nothing while none was opened.
Column {
    id: root
    objectName: "continueRow"
    property var items: []
    signal chosen(var book)

    visible: items.length > 0
    height: visible ? implicitHeight : 0
    spacing: 6

    DataLabel {
        leftPadding: 10
        text: "Continue"
        font.pixelSize: 16
        font.weight: Font.Bold
        color: Themes.onBackground
        Accessible.role: Accessible.Heading
    }
    ListView {
        objectName: "continueList"
        width: root.width
        height: 172
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 10
        rightMargin: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.items
        delegate: Item {
            id: entry
            objectName: "continueItem"
            required property var modelData
            width: 92
            height: 172
            Accessible.role: Accessible.Button
            Accessible.name: "Continue " + modelData.title + " by " + modelData.author
            Accessible.description: modelData.progressText
            Accessible.onPressAction: root.chosen(entry.modelData.book)

            CoverImage {
                id: cover
                objectName: "continueCover"
                width: parent.width
                height: 136
                coverKey: entry.modelData.coverFileKey
                title: entry.modelData.title
                author: entry.modelData.author
                itemType: entry.modelData.type
            }
            ProgressMark {
                cover: cover
                progress: entry.modelData.progress
                finished: entry.modelData.finished
                text: entry.modelData.progressText
                toolTip: false
            }
            DataLabel {
                anchors.top: cover.bottom
                anchors.topMargin: 6
                width: parent.width
                text: entry.modelData.title
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
            }
            MouseArea {
                id: area
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.chosen(entry.modelData.book)
            }
        }
    }
    Item { width: 1; height: 8 }
}
