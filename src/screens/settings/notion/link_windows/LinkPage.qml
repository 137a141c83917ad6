import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Korvel.Core
import Korvel.Settings

// Links Notion over the desktop web view: Notion's authorisation page until the redirect
// back to the product's site, then the progress indicator while the code is exchanged.
// Notion's pop-ups (its sign-in opens some) stay in the view, other sites open in the
// system's browser; permission requests are denied.
Page {
    id: root
    objectName: "linkPage"
    required property var notionService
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
        visible: logic.linking || web.loadProgress === 0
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
        backgroundColor: "transparent"
        profile: linkProfile
        settings.javascriptCanOpenWindows: true
        url: logic.authorizationUrl

        onUrlChanged: logic.handleUrl(url)
        onLoadingChanged: loadingInfo => {
            if (loadingInfo.status === WebEngineView.LoadFailedStatus)
                logic.loadFailed(loadingInfo.errorString)
        }
        onFeaturePermissionRequested: (securityOrigin, feature) => grantFeaturePermission(securityOrigin, feature, false)
        // Notion's own pop-ups (its sign-in) stay in the view; other sites open in the
        // system's browser.
        onNewWindowRequested: request => {
            if (logic.acceptNavigation(request.requestedUrl))
                web.url = request.requestedUrl
        }
        onNavigationRequested: request => {
            if (!logic.acceptNavigation(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
    }
}
