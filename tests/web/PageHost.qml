import QtQuick
import QtQuick.Window
import Korvel.Reading

// A window with nothing but a reader page in its web view.
Window {
    id: root
    property url pageUrl
    property alias channel: readerChannel
    readonly property alias webView: reader.view
    signal evaluated(var result)
    signal consoleMessage(string message)

    width: 1000
    height: 720
    visible: true
    color: "white"

    function evaluate(script) {
        reader.view.runJavaScript(script, result => root.evaluated(result))
    }

    ReaderChannel { id: readerChannel }

    ReaderWebView {
        id: reader
        anchors.fill: parent
        channel: readerChannel
        pageUrl: root.pageUrl
    }

    // Every console line of the page and of the frames in it.
    Connections {
        target: reader.view
        function onJavaScriptConsoleMessage(level, message, lineNumber, sourceID) {
            root.consoleMessage(message)
        }
    }
}
