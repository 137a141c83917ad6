import QtQuick
import QtQuick.Controls
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// What covers a reader page while its item is on its way (the highlights loading, the
// file downloading) or could not be opened: a progress indicator, or the reason and
// "Retry".
Item {
    id: root
    required property var screen
    readonly property bool failed: screen.loadFailure !== ""
    readonly property bool waiting: !failed && (!screen.highlightsLoaded || screen.opening)

    visible: failed || waiting

    Rectangle {
        anchors.fill: parent
        color: Themes.background
        visible: root.failed
    }
    BusyIndicator {
        objectName: "readerProgress"
        anchors.centerIn: parent
        running: root.waiting
        visible: running
    }
    FailureMessage {
        objectName: "readerFailure"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        visible: root.failed
        text: root.screen.loadFailure
        onRetry: root.screen.retryOpen()
    }
}
