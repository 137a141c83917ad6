import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Listening

// The word-timed transcript: follows `positionSource`'s position samples, shows the
// book's highlights, and highlights a selection through its menu.
Item {
    id: root
    required property var book
    property var positionSource: null

    TranscriptState {
        id: transcript
        objectName: "transcriptState"
        book: root.book
    }

    Connections {
        target: root.positionSource
        ignoreUnknownSignals: true
        function onPositionSampled(positionMs) { transcript.positionEventHandler(positionMs) }
    }

    BusyIndicator {
        objectName: "transcriptProgress"
        anchors.centerIn: parent
        running: visible
        visible: transcript.status === TranscriptState.Loading
    }

    // On its way: said so, with the share done; the state asks again by itself.
    ColumnLayout {
        objectName: "transcriptPending"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        visible: transcript.status === TranscriptState.Pending
        spacing: 12
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }
        Label {
            objectName: "transcriptPendingText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "grey"
            text: transcript.pendingText
        }
    }

    Label {
        id: note
        objectName: "machineMadeNote"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(720, parent.width) - 24
        visible: transcript.note !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 12
        font.italic: true
        color: "grey"
        text: transcript.note
    }

    ErrorDisplay {
        objectName: "transcriptError"
        anchors.fill: parent
        visible: transcript.status === TranscriptState.Failed
        text: transcript.errorText
    }

    FailureMessage {
        objectName: "transcriptUnavailable"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        visible: transcript.status === TranscriptState.Unavailable
        text: transcript.errorText
        retryable: transcript.retryable
        onRetry: transcript.retry()
    }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.fill: parent
        anchors.topMargin: note.visible ? note.height + 4 : 0
        visible: transcript.status === TranscriptState.Ready
        clip: true
        topMargin: 12
        bottomMargin: 12
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: transcript.lines
        Accessible.role: Accessible.List
        Accessible.name: "Transcript"
        Accessible.description: transcript.currentWord !== "" ? "Now: " + transcript.currentWord : ""
        ScrollBar.vertical: ScrollBar {
            onPressedChanged: if (pressed) transcript.pointerPressed()
        }

        onMovementStarted: transcript.scrollStarted()

        // Any press on the text area stops following: the rows and the scroll bar say so
        // themselves, this sees the presses nothing else takes (margins, below the end).
        PointHandler {
            acceptedButtons: Qt.AllButtons
            onActiveChanged: if (active) transcript.pointerPressed()
        }

        // The row under a content y, and the text position under a content point.
        function rowAtY(y) {
            if (count === 0)
                return -1
            const row = indexAt(width / 2, y)
            if (row >= 0)
                return row
            return y < (itemAtIndex(0) ? itemAtIndex(0).y : 0) ? 0 : count - 1
        }
        function selectAt(item, x, y, extend) {
            const point = item.mapToItem(list.contentItem, x, y)
            const rowIndex = rowAtY(point.y)
            const target = itemAtIndex(rowIndex)
            if (!target)
                return
            const local = target.mapFromItem(list.contentItem, point.x, point.y)
            const position = target.textPositionAt(local.x, local.y)
            if (extend)
                transcript.extendSelection(rowIndex, position)
            else
                transcript.beginSelection(rowIndex, position)
        }

        delegate: Item {
            id: row
            required property int index
            required property string html
            required property int selectionStart
            required property int selectionEnd
            required property int length
            width: ListView.view.width
            height: text.height

            function textPositionAt(x, y) {
                const point = text.mapFromItem(row, x, y)
                return text.positionAt(point.x, point.y)
            }
            function textRectangleAt(position) {
                const rect = text.positionToRectangle(position)
                return Qt.rect(text.x + rect.x, text.y + rect.y, rect.width, rect.height)
            }
            // Selecting in rich text announces the text again, from inside select().
            property bool selecting: false
            function showSelection() {
                const start = Math.max(row.selectionStart, 0)
                const end = Math.max(row.selectionEnd, 0)
                if (selecting || (text.selectionStart === start && text.selectionEnd === end))
                    return
                selecting = true
                if (start === end)
                    text.deselect()
                else
                    text.select(start, end)
                selecting = false
            }
            onSelectionStartChanged: showSelection()
            onSelectionEndChanged: showSelection()

            TextEdit {
                id: text
                x: Math.max(12, (row.width - width) / 2)
                width: Math.min(720, row.width) - 24
                readOnly: true
                selectByMouse: false
                persistentSelection: true
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 16
                color: Material.foreground
                selectionColor: Material.accent
                text: row.html
                onTextChanged: row.showSelection()
            }

            MouseArea {
                id: area
                anchors.fill: text
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                preventStealing: true
                cursorShape: Qt.IBeamCursor
                onPressed: (mouse) => {
                    transcript.pointerPressed()
                    if (mouse.button === Qt.RightButton) {
                        if (!transcript.hasSelection)
                            list.selectAt(area, mouse.x, mouse.y, false)
                        menu.popup(area, mouse.x, mouse.y)
                        return
                    }
                    list.selectAt(area, mouse.x, mouse.y, false)
                }
                onPositionChanged: (mouse) => list.selectAt(area, mouse.x, mouse.y, true)
                onDoubleClicked: (mouse) => {
                    const point = area.mapToItem(row, mouse.x, mouse.y)
                    transcript.selectWordAt(row.index, row.textPositionAt(point.x, point.y))
                }
            }
        }
    }

    Connections {
        target: transcript
        // At once, so that the current word's anchor sits in the vertical middle.
        function onScrollToAnchor(rowIndex, position) {
            list.positionViewAtIndex(rowIndex, ListView.Center)
            const item = list.itemAtIndex(rowIndex)
            if (!item)
                return
            const rect = item.textRectangleAt(position)
            const lowest = list.originY - list.topMargin
            const highest = Math.max(lowest, list.originY + list.contentHeight + list.bottomMargin - list.height)
            const target = item.y + rect.y + rect.height / 2 - list.height / 2
            list.contentY = Math.max(lowest, Math.min(target, highest))
        }
    }

    RoundButton {
        objectName: "followButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        width: 56
        height: 56
        visible: !transcript.following && transcript.status === TranscriptState.Ready
        highlighted: true
        ToolTip.visible: hovered
        ToolTip.text: "Follow transcript"
        Accessible.name: "Follow transcript"
        contentItem: MaterialIcon { name: "arrow_downward"; color: Themes.background }
        onClicked: transcript.followTranscript()
    }

    Menu {
        id: menu
        objectName: "transcriptMenu"
        MenuItem {
            objectName: "highlightItem"
            text: transcript.menuAction
            visible: text !== ""
            height: visible ? implicitHeight : 0
            onTriggered: transcript.triggerMenuAction()
        }
        MenuItem {
            text: "Copy"
            enabled: transcript.hasSelection
            onTriggered: transcript.copySelection()
        }
        MenuItem {
            text: "Select all"
            onTriggered: transcript.selectAll()
        }
    }

    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: root.visible
        onActivated: transcript.copySelection()
    }
}
