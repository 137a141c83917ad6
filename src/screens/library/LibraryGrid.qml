import QtQuick
import QtQuick.Controls
import Korvel.Utils
import Korvel.Theme
import Korvel.Library

// The grid of covers: cells at most 180 wide at a width-to-height ratio of 0.65, no
// spacing; pulling it down past its top asks for a refresh.
GridView {
    id: grid
    property bool refreshing
    // Whether an item opens without a network; re-asked when the revision changes.
    property var availableOffline: function(book) { return false }
    property int offlineRevision
    signal refreshRequested()
    // byKeys: chosen with Enter or Space (the next screen then shows where the keyboard is).
    signal bookChosen(var book, rect coverRect, bool byKeys)

    readonly property int columns: Math.max(1, Math.ceil(width / 180))
    readonly property real pullThreshold: 70
    cellWidth: Math.floor(width / columns)
    cellHeight: cellWidth / 0.65
    clip: true
    // Reached with Tab; the arrows move between covers, Enter or Space opens the one ringed.
    activeFocusOnTab: true
    keyNavigationEnabled: true
    highlightFollowsCurrentItem: true
    highlight: Rectangle {
        objectName: "gridFocusRing"
        width: grid.cellWidth
        height: grid.cellHeight
        visible: grid.activeFocus
        color: "transparent"
        border.width: 3
        border.color: Themes.primary
        radius: 8
        z: 2
    }
    Keys.onReturnPressed: openCurrent()
    Keys.onEnterPressed: openCurrent()
    Keys.onSpacePressed: openCurrent()
    function openCurrent() {
        if (grid.currentItem)
            openCell(grid.currentItem, true)
    }
    function openCell(cell, byKeys) {
        const cover = cell.coverItem
        grid.bookChosen(cell.book, cover.mapToItem(null, 0, 0, cover.width, cover.height), byKeys)
    }
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}

    onDragEnded: if (contentY - originY < -pullThreshold) grid.refreshRequested()

    BusyIndicator {
        objectName: "pullIndicator"
        parent: grid
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 36
        height: 36
        visible: grid.refreshing || grid.contentY - grid.originY < -20
        running: visible
    }

    delegate: Item {
        id: cell
        objectName: "bookCell"
        required property var book
        required property string title
        required property string coverFileKey
        required property string author
        required property string type
        required property real progress
        required property string progressText
        required property bool finished
        required property int index
        width: grid.cellWidth
        height: grid.cellHeight
        Accessible.role: Accessible.Button
        Accessible.name: cell.title + " by " + cell.author
        Accessible.description: cell.progressText
        Accessible.onPressAction: grid.openCell(cell, true)
        readonly property Item coverItem: cover

        Item {
            id: coverArea
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: titleLabel.top
            clip: true
            CoverImage {
                id: cover
                objectName: "gridCover"
                anchors.centerIn: parent
                width: Math.min(150, parent.width)
                height: Math.min(220, parent.height)
                coverKey: cell.coverFileKey
                title: cell.title
                author: cell.author
                itemType: cell.type
            }
            ProgressMark {
                cover: cover
                progress: cell.progress
                finished: cell.finished
                text: cell.progressText
            }
            // Marks an item that opens without a network.
            Rectangle {
                objectName: "offlineMark"
                visible: { grid.offlineRevision; return grid.availableOffline(cell.book) }
                anchors.right: cover.right
                anchors.bottom: cover.bottom
                anchors.margins: 6
                width: 24
                height: 24
                radius: 12
                color: "#CC000000"
                ToolTip.visible: markHover.hovered
                ToolTip.text: "Available offline"
                Accessible.name: "Available offline"
                HoverHandler { id: markHover }
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "offline_pin"
                    size: 18
                    color: "white"
                }
            }
        }
        DataLabel {
            id: titleLabel
            objectName: "gridTitle"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 10
            text: cell.title
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: grid.openCell(cell, false)
        }
    }
}
