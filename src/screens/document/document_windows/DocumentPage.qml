import QtQuick
import QtQuick.Controls
import Korvel.Core
import Korvel.Reading
import Korvel.Document

// The document reading screen on Windows: the document fitted to the height, highlights
// listed with their dates.
Page {
    id: page
    objectName: "documentPage"
    property var book
    property var startPosition

    background: Rectangle { color: Themes.background }

    ReaderChannel { id: readerChannel }

    DocumentPageState {
        id: reader
        windowsVariant: true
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
        compact: false
        onEntryChosen: row => reader.goToTocEntry(row)
    }

    HighlightsDrawer {
        id: highlightsDrawer
        model: reader.highlights
        screen: reader
        showDates: true
        compact: false
        onHighlightChosen: position => reader.goToHighlight(position)
    }

    ReaderErrorDialog { screen: reader }
}
