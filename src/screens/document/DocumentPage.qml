import QtQuick
import QtQuick.Controls
import Korvel.Core
import Korvel.Theme
import Korvel.Reading
import Korvel.Document

// The document reading screen. On Windows the document is fitted to the height and the
// highlights are listed with their dates; the compact form (Linux, macOS) fits the document
// to the width and lists the highlights without dates.
Page {
    id: page
    objectName: "documentPage"
    Accessible.name: page.book ? page.book.title : ""
    property var book
    property var startPosition
    property bool compact: !Platform.isWindows

    background: Rectangle { color: Themes.background }

    ReaderChannel { id: readerChannel }

    DocumentPageState {
        id: reader
        windowsVariant: !page.compact
        book: page.book
        startPosition: page.startPosition
        channel: readerChannel
    }

    header: DocumentTopBar {
        documentState: reader
        onBackClicked: Navigation.navigatorOf(page).popScreen(page)
        onTocClicked: tocDrawer.open()
        onHighlightsClicked: highlightsDrawer.open()
    }

    ReaderWebView {
        takesKeyboard: page.StackView.status === StackView.Active
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        channel: readerChannel
        pageUrl: reader.pageUrl
        visible: reader.highlightsLoaded
    }

    ReaderStatus {
        anchors.fill: parent
        screen: reader
    }

    TocDrawer {
        id: tocDrawer
        model: reader.toc
        markCurrent: false
        compact: page.compact
        onEntryChosen: row => reader.goToTocEntry(row)
    }

    HighlightsDrawer {
        id: highlightsDrawer
        model: reader.highlights
        screen: reader
        showDates: !page.compact
        compact: page.compact
        onHighlightChosen: position => reader.goToHighlight(position)
    }

    ReaderErrorDialog { screen: reader }
}
