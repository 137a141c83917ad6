import QtQuick
import QtQuick.Controls
import Korvel.Core
import Korvel.Reading
import Korvel.Document

// The document reading screen everywhere but Windows: the document fitted to the width,
// highlights listed without dates.
Page {
    id: page
    objectName: "documentPage"
    property var book
    property var startPosition

    background: Rectangle { color: Themes.background }

    ReaderChannel { id: readerChannel }

    DocumentPageState {
        id: reader
        windowsVariant: false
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
        compact: true
        onEntryChosen: row => reader.goToTocEntry(row)
    }

    HighlightsDrawer {
        id: highlightsDrawer
        model: reader.highlights
        screen: reader
        showDates: false
        compact: true
        onHighlightChosen: position => reader.goToHighlight(position)
    }

    ReaderErrorDialog { screen: reader }
}
