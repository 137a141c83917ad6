import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Dialogs
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Highlights

// The highlights tab: the search field and the cards of every highlight it lets
// through; the title line of a card opens its item at the highlight. The export button
// writes the shown highlights (all, or one item's) to a Markdown file.
Page {
    id: root
    objectName: "highlightsScreen"
    title: "Highlights"

    HighlightsScreenState { id: logic }

    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible && logic.loaded
        onActivated: {
            search.forceActiveFocus(Qt.ShortcutFocusReason)
            search.selectAll()
        }
    }
    onVisibleChanged: if (visible) logic.shown()
    Component.onCompleted: if (visible) logic.shown()

    property string exportFileName: ""

    function startExport(fileName) {
        root.exportFileName = fileName
        saveDialog.currentFolder = logic.exportFolder
        saveDialog.selectedFile = logic.exportFileUrl(fileName)
        saveDialog.open()
    }

    FileDialog {
        id: saveDialog
        objectName: "exportDialog"
        title: "Export highlights"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        defaultSuffix: "md"
        nameFilters: ["Markdown (*.md)"]
        onAccepted: logic.exportTo(selectedFile, root.exportFileName)
    }

    BusyIndicator {
        objectName: "highlightsProgress"
        anchors.centerIn: parent
        visible: !logic.loaded
        running: visible
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        anchors.topMargin: 10
        visible: logic.loaded
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            spacing: 8
            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search..."
                ToolTip.visible: hovered && !activeFocus
                ToolTip.text: "Search (Ctrl+F)"
                ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                Accessible.name: "Search the highlights"
                leftPadding: 44
                selectByMouse: true
                text: logic.searchQuery
                onTextChanged: logic.searchQuery = text
                background: Rectangle {
                    radius: 15
                    color: Themes.onInverseSurface
                }
                MaterialIcon {
                    name: "search"
                    color: Themes.onBackground
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ToolButton {
                id: exportButton
                objectName: "exportButton"
                Accessible.name: "Export"
                ToolTip.visible: hovered
                ToolTip.text: "Export to Markdown"
                enabled: list.count > 0
                contentItem: MaterialIcon { name: "ios_share"; color: Themes.onBackground }
                onClicked: exportMenu.popup(exportButton, 0, exportButton.height)
            }
        }

        Item { Layout.preferredHeight: 30 }

        ListView {
            id: list
            objectName: "highlightsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: logic.highlights
            ScrollBar.vertical: ScrollBar {}
            // Reached with Tab; the arrows move between cards, Enter opens the card's item there.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: true
            highlight: Rectangle {
                visible: list.activeFocus
                color: "transparent"
                border.width: 3
                border.color: Themes.primary
                radius: 12
                z: 2
            }
            Keys.onReturnPressed: list.openAt(list.currentIndex)
            Keys.onEnterPressed: list.openAt(list.currentIndex)
            Keys.onSpacePressed: list.openAt(list.currentIndex)
            // The item of the card at that row, at the highlight.
            function openAt(row) {
                if (row < 0)
                    return
                const target = logic.openTarget(row)
                if (target.url)
                    Navigation.navigatorOf(root).pushScreen(target.url, target.properties)
            }
            Label {
                objectName: "noHighlights"
                parent: list
                anchors.centerIn: parent
                visible: list.count === 0 && logic.failure === ""
                text: "No highlights here..."
                color: "grey"
                font.pixelSize: 14
            }
            FailureMessage {
                objectName: "highlightsFailure"
                parent: list
                anchors.centerIn: parent
                width: Math.min(list.width - 40, 480)
                visible: list.count === 0 && logic.failure !== ""
                text: logic.failure
                onRetry: logic.retry()
            }
            delegate: Rectangle {
                id: card
                objectName: "highlightCard"
                required property int index
                required property string text
                required property string createdAt
                required property string titleLine
                width: ListView.view.width
                height: cardColumn.implicitHeight + 24
                radius: 12
                color: Themes.onInverseSurface
                Accessible.role: Accessible.ListItem
                Accessible.name: card.text
                Accessible.description: card.createdAt + ", " + card.titleLine

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 4
                    DataLabel {
                        objectName: "highlightText"
                        Layout.fillWidth: true
                        text: card.text
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                    }
                    DataLabel {
                        objectName: "highlightDate"
                        Layout.fillWidth: true
                        text: card.createdAt
                        color: "grey"
                    }
                    DataLabel {
                        objectName: "highlightTitleLine"
                        Layout.fillWidth: true
                        text: card.titleLine
                        color: Themes.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        MouseArea {
                            objectName: "highlightOpen"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            Accessible.role: Accessible.Link
                            Accessible.name: "Open " + card.titleLine
                            Accessible.onPressAction: list.openAt(card.index)
                            onClicked: list.openAt(card.index)
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: exportMenu
        objectName: "exportMenu"
        MenuItem {
            objectName: "exportAll"
            text: "All shown highlights"
            onTriggered: root.startExport("")
        }
        MenuSeparator {}
        Instantiator {
            model: logic.exportItems
            delegate: MenuItem {
                id: exportItem
                objectName: "exportItem"
                required property var modelData
                text: modelData.title
                contentItem: DataLabel {
                    objectName: "exportItemTitle"
                    text: exportItem.text
                    font: exportItem.font
                    color: exportItem.enabled ? exportItem.Material.foreground : exportItem.Material.hintTextColor
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                onTriggered: root.startExport(modelData.fileName)
            }
            onObjectAdded: (index, object) => exportMenu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => exportMenu.removeItem(object)
        }
    }
}
