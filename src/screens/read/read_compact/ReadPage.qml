import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The book reading screen everywhere but Windows: the page fills the screen above a bottom
// bar in the reading theme's colours; a tap hides the top bar, a horizontal swipe turns
// the page, Page Up and Page Down turn it on release.
Page {
    id: page
    objectName: "readPage"
    Accessible.name: page.book ? page.book.title : ""
    property var book
    property var startPosition

    background: Rectangle { color: Themes.background }

    ReaderChannel { id: readerChannel }

    ReadPageState {
        id: reader
        windowsVariant: false
        book: page.book
        startPosition: page.startPosition
        channel: readerChannel
    }

    // Shown, the page has the keyboard (Page Down and Page Up turn pages).
    StackView.onActivated: webArea.forceActiveFocus(Qt.OtherFocusReason)

    FontSizeKeys {
        pageState: reader
        active: page.visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: webArea
            objectName: "webArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            Keys.onReleased: event => { event.accepted = reader.keyReleased(event.key, event.isAutoRepeat) }

            ReaderWebView {
                id: webView
                anchors.fill: parent
                channel: readerChannel
                pageUrl: reader.pageUrl
                visible: reader.highlightsLoaded
                keyTargets: [webArea]
            }

            // Swipes and taps, seen before the page gets them; a long press goes on to the
            // page untouched (text selection).
            Item {
                objectName: "gestureArea"
                anchors.fill: parent
                enabled: !reader.appBarShown
                DragHandler {
                    id: swipe
                    target: null
                    yAxis.enabled: false
                    enabled: !hold.held
                    grabPermissions: PointerHandler.CanTakeOverFromItems
                    onActiveChanged: if (!active) reader.swipeEnded(centroid.velocity.x)
                }
                TapHandler {
                    id: hold
                    property bool held: false
                    gesturePolicy: TapHandler.DragThreshold
                    onLongPressed: held = true
                    onPressedChanged: if (!pressed) held = false
                    onTapped: webArea.forceActiveFocus()
                }
            }

            // While the top bar shows, the page gets no pointer input: a tap only hides the bar.
            MouseArea {
                objectName: "hideBarArea"
                anchors.fill: parent
                visible: reader.appBarShown
                onClicked: reader.hideAppBar()
            }

            ReaderStatus {
                anchors.fill: parent
                screen: reader
            }
        }

        Rectangle {
            objectName: "bottomBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            color: reader.darkReadingTheme ? "black" : "white"

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                Item { Layout.fillWidth: true }
                DataLabel {
                    objectName: "chapterTitle"
                    text: reader.titleText + reader.pageIndicator
                    color: reader.darkReadingTheme ? "white" : "black"
                    elide: Text.ElideRight
                    Layout.maximumWidth: parent.width - 80
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "barToggleButton"
                    Accessible.name: "Show or hide the top bar"
                    contentItem: MaterialIcon { name: "settings"; color: reader.darkReadingTheme ? "white" : "black" }
                    onClicked: reader.toggleAppBar()
                }
            }
        }
    }

    ToolBar {
        objectName: "topBar"
        visible: reader.appBarShown
        width: parent.width
        background: Rectangle { color: Themes.background }
        Material.foreground: Themes.onBackground
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                Accessible.name: "Back"
                contentItem: MaterialIcon { name: "arrow_back"; color: Themes.onBackground }
                onClicked: Navigation.navigatorOf(page).popScreen(page)
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "tocButton"
                Accessible.name: "Table of contents"
                contentItem: MaterialIcon { name: "toc"; color: Themes.onBackground }
                onClicked: tocDrawer.open()
            }
            ToolButton {
                objectName: "highlightsButton"
                Accessible.name: "Highlights"
                contentItem: MaterialIcon { name: "format_quote"; color: Themes.onBackground }
                onClicked: highlightsDrawer.open()
            }
            ToolButton {
                objectName: "settingsButton"
                Accessible.name: "Reading settings"
                contentItem: MaterialIcon { name: "text_fields"; color: Themes.onBackground }
                onClicked: {
                    // A fresh sheet, also when the last one has closed but is not yet unloaded.
                    sheet.active = false
                    sheet.active = true
                }
            }
        }
    }

    TocDrawer {
        id: tocDrawer
        model: reader.toc
        currentTitle: reader.chapterTitle
        compact: true
        onEntryChosen: row => reader.goToTocEntry(row)
    }

    HighlightsDrawer {
        id: highlightsDrawer
        model: reader.highlights
        screen: reader
        compact: true
        onHighlightChosen: position => reader.goToHighlight(position)
    }

    Loader {
        id: sheet
        active: false
        sourceComponent: BottomSheetWidget {
            parent: page
            settings: reader.readingSettings
            layout: reader.readingLayout
            visible: true
            onSaved: (settings, layout) => {
                reader.saveReadingSettings(settings, layout)
                close()
            }
            onCloseClicked: close()
            onClosed: Qt.callLater(() => { if (sheet.item && !sheet.item.visible) sheet.active = false })
        }
    }

    ReaderErrorDialog { screen: reader }
}
