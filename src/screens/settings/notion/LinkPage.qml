import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Korvel.Core
import Korvel.Utils
import Korvel.Settings

// Links Notion in a web view: Notion's authorisation page until the redirect back to the
// product's site, then the progress indicator while the code is exchanged; permission
// requests are denied. On the desktop every URL change is handed to the state, Notion's
// pop-ups (its sign-in opens some) stay in the view and other sites open in the system's
// browser. The compact form (Android) hands over each finished load's URL and opens no
// window of its own.
Page {
    id: root
    objectName: "linkPage"
    required property var notionService
    property bool compact: Platform.isAndroid
    signal closed()
    title: "Notion"

    LinkPageState {
        id: logic
        notionService: root.notionService
        onCloseRequested: Navigation.navigatorOf(root).popScreen(root)
    }

    Component.onDestruction: root.closed()

    header: AppBar {
        title: root.title
        showBack: true
        onBackClicked: Navigation.navigatorOf(root).popScreen(root)
    }

    BusyIndicator {
        objectName: "linkProgress"
        anchors.centerIn: parent
        visible: logic.linking || (!root.compact && web.loadProgress === 0)
        running: visible
    }

    // Its own profile: the user agent is the link page's alone (the reader pages keep the
    // engine's), and nothing of Notion's session outlives the page.
    WebEngineProfile {
        id: linkProfile
        offTheRecord: true
        httpUserAgent: logic.userAgent
    }

    WebEngineView {
        id: web
        objectName: "linkWebView"
        anchors.fill: parent
        visible: !logic.linking
        backgroundColor: root.compact ? "white" : "transparent"
        profile: linkProfile
        settings.javascriptCanOpenWindows: !root.compact
        url: logic.authorizationUrl

        onUrlChanged: {
            if (!root.compact)
                logic.handleUrl(url)
        }
        onLoadingChanged: loadingInfo => {
            if (root.compact && loadingInfo.status === WebEngineView.LoadSucceededStatus)
                logic.handleUrl(loadingInfo.url)
            else if (loadingInfo.status === WebEngineView.LoadFailedStatus)
                logic.loadFailed(loadingInfo.errorString)
        }
        onFeaturePermissionRequested: (securityOrigin, feature) => grantFeaturePermission(securityOrigin, feature, false)
        onNewWindowRequested: request => {
            if (logic.acceptNavigation(request.requestedUrl) && !root.compact)
                web.url = request.requestedUrl
        }
        onNavigationRequested: request => {
            if (!logic.acceptNavigation(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
    }
}
