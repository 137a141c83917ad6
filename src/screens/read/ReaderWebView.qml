import QtQuick
import QtWebEngine
import QtWebChannel
import Korvel.Reading

// The web view a reader page runs in. It loads the page from its screen's reader site
// (korvel-reader:, in the reader profile, which loads nothing else), keeps the page to
// itself (no pop-ups, no permissions, no other navigation, no remote or local file
// access), registers the page's end of the channel and tells the channel how loading went.
Item {
    id: root
    required property ReaderChannel channel
    property url pageUrl
    readonly property alias view: web
    // Keys the page leaves unhandled come back here and go on to these items.
    property list<Item> keyTargets
    // While true the page has the keyboard whenever it shows (its own keys turn pages).
    property bool takesKeyboard: false

    Keys.forwardTo: keyTargets
    onVisibleChanged: giveKeyboard()
    onTakesKeyboardChanged: giveKeyboard()
    function giveKeyboard() {
        if (root.visible && root.takesKeyboard)
            web.forceActiveFocus(Qt.OtherFocusReason)
    }

    WebEngineView {
        id: web
        objectName: "readerWebEngineView"
        anchors.fill: parent
        backgroundColor: "transparent"
        profile: ReaderProfile.profile
        url: root.pageUrl
        webChannel: pageChannel

        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.pdfViewerEnabled: false
        settings.showScrollBars: true

        onLoadingChanged: loadingInfo => {
            switch (loadingInfo.status) {
            case WebEngineView.LoadStartedStatus:
                root.channel.loadStarted()
                break
            case WebEngineView.LoadSucceededStatus:
                root.channel.loadSucceeded()
                break
            case WebEngineView.LoadFailedStatus:
                root.channel.loadFailed(loadingInfo.errorCode, loadingInfo.errorString)
                break
            }
        }
        onNavigationRequested: request => {
            if (request.isMainFrame && request.url !== root.pageUrl)
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        onNewWindowRequested: request => {} // never opened
        onFeaturePermissionRequested: (securityOrigin, feature) => grantFeaturePermission(securityOrigin, feature, false)
        onContextMenuRequested: request => { request.accepted = true }
        onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => {
            root.channel.consoleMessage(level, message, lineNumber, sourceID)
        }
        onRenderProcessTerminated: (terminationStatus, exitCode) => {
            if (terminationStatus !== WebEngineView.NormalTerminationStatus)
                reloadTimer.start()
        }
    }

    // A page whose process died is loaded afresh, and the item opened again.
    Timer {
        id: reloadTimer
        interval: 0
        onTriggered: web.reload()
    }

    WebChannel {
        id: pageChannel
        Component.onCompleted: registerObject("reader", root.channel.endpoint)
    }
}
