import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Routes
import Korvel.Library

// The library tab: search field, the kind tabs and the order, then the progress indicator
// until the first load, the empty text, or the grid of covers (under the "Continue" row)
// with pull-to-refresh (and F5 / the refresh button).
Page {
    id: root
    objectName: "libraryScreen"
    title: "Library"

    LibraryScreenState { id: logic }

    Shortcut {
        sequence: StandardKey.Refresh
        enabled: root.visible
        onActivated: logic.refresh()
    }
    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible
        onActivated: {
            search.forceActiveFocus(Qt.ShortcutFocusReason)
            search.selectAll()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 720 + 40
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            Layout.bottomMargin: 20
            spacing: 8

            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search..."
                ToolTip.visible: hovered && !activeFocus
                ToolTip.text: "Search (Ctrl+F)"
                ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                Accessible.name: "Search the library by title or author"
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
                objectName: "refreshButton"
                Accessible.name: "Refresh"
                ToolTip.visible: hovered
                ToolTip.text: "Refresh (F5)"
                enabled: !logic.refreshing
                contentItem: MaterialIcon { name: "refresh"; color: Themes.onBackground }
                onClicked: logic.refresh()
            }
        }

        // Which kind of item the grid shows, and in which order (both kept for the next run).
        RowLayout {
            objectName: "libraryViewRow"
            Layout.fillWidth: true
            Layout.maximumWidth: 720 + 40
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 4

            TabBar {
                id: kindBar
                objectName: "kindBar"
                readonly property var keys: ["all", "books", "documents", "audiobooks"]
                currentIndex: keys.indexOf(logic.kind)
                Accessible.name: "Show"
                Repeater {
                    model: ["All", "Books", "Documents", "Audiobooks"]
                    delegate: TabButton {
                        required property string modelData
                        required property int index
                        objectName: "kind_" + kindBar.keys[index]
                        text: modelData
                        width: implicitWidth
                        font.capitalization: Font.MixedCase
                        Accessible.name: index === 0 ? "Show every item" : "Show only " + modelData.toLowerCase()
                        onClicked: logic.kind = kindBar.keys[index]
                    }
                }
            }
            Item { Layout.fillWidth: true }
            ComboBox {
                id: orderBox
                objectName: "orderBox"
                readonly property var keys: ["recentlyOpened", "title", "author"]
                Layout.preferredWidth: 230
                model: ["Recently opened", "Title", "Author"]
                currentIndex: keys.indexOf(logic.order)
                displayText: "Sort: " + currentText
                Accessible.name: "Sort the library by"
                onActivated: (index) => logic.order = keys[index]
            }
        }

        Item { Layout.preferredHeight: 10 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "libraryProgress"
                anchors.centerIn: parent
                visible: !logic.loaded
                running: visible
            }
            Label {
                objectName: "noBooks"
                anchors.centerIn: parent
                visible: logic.loaded && logic.empty && logic.failure === ""
                text: "No books here..."
                color: "grey"
                font.pixelSize: 14
            }
            FailureMessage {
                objectName: "libraryFailure"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 480)
                visible: logic.loaded && logic.failure !== ""
                text: logic.failure
                onRetry: logic.refresh()
            }
            LibraryGrid {
                objectName: "libraryGrid"
                anchors.fill: parent
                visible: logic.loaded && !logic.empty
                model: logic.filteredBooks
                refreshing: logic.refreshing
                availableOffline: book => logic.isOnThisComputer(book)
                offlineRevision: logic.offlineRevision
                onRefreshRequested: logic.refresh()
                header: ContinueRow {
                    width: GridView.view ? GridView.view.width : 0
                    items: logic.searchQuery.length >= 3 ? [] : logic.continueItems
                    onChosen: (book) => Navigation.navigatorOf(root).pushScreen(
                                  ScreenRoutes.itemScreen(book), ScreenRoutes.itemScreenProperties(book))
                }
                onBookChosen: (book, coverRect, byKeys) => Navigation.navigatorOf(root).pushScreen(
                                  ScreenRoutes.detailPage, { book: book, flightFrom: coverRect, openedByKeys: byKeys })
            }
        }
    }
}
