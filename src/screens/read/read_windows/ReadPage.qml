import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The book reading screen on Windows: page turning buttons, chapter title and page
// indicator in the top bar; the page itself handles the keys.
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
        windowsVariant: true
        book: page.book
        startPosition: page.startPosition
        channel: readerChannel
    }

    FontSizeKeys {
        pageState: reader
        active: page.visible
    }

    header: ToolBar {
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
            DataLabel {
                objectName: "chapterTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: reader.titleText + reader.pageIndicator
                color: Themes.onBackground
                font.pixelSize: 16
            }
            ToolButton {
                objectName: "previousButton"
                Accessible.name: "Previous page"
                contentItem: MaterialIcon { name: "navigate_before"; color: Themes.onBackground }
                onClicked: reader.previousPage()
            }
            ToolButton {
                objectName: "nextButton"
                Accessible.name: "Next page"
                contentItem: MaterialIcon { name: "navigate_next"; color: Themes.onBackground }
                onClicked: reader.nextPage()
            }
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

    ReaderWebView {
        id: webView
        takesKeyboard: page.StackView.status === StackView.Active
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        channel: readerChannel
        pageUrl: reader.pageUrl
        visible: reader.highlightsLoaded
        // The page takes the keys: arrows and Page Up/Down turn pages inside it.
        onVisibleChanged: if (visible) view.forceActiveFocus()
    }

    ReaderStatus {
        anchors.fill: parent
        screen: reader
    }

    TocDrawer {
        id: tocDrawer
        model: reader.toc
        currentTitle: reader.chapterTitle
        onEntryChosen: row => reader.goToTocEntry(row)
    }

    HighlightsDrawer {
        id: highlightsDrawer
        model: reader.highlights
        screen: reader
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
