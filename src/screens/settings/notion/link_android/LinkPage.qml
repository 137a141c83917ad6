import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Korvel.Core
import Korvel.Settings

// Links Notion, Android form: the web view starts at the authorisation page with the
// application's user agent and hands each finished load's URL to the state; a centred
// progress indicator replaces it while the code is exchanged.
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
        visible: logic.linking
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
        profile: linkProfile
        url: logic.authorizationUrl

        onLoadingChanged: loadingInfo => {
            if (loadingInfo.status === WebEngineView.LoadSucceededStatus)
                logic.handleUrl(loadingInfo.url)
            else if (loadingInfo.status === WebEngineView.LoadFailedStatus)
                logic.loadFailed(loadingInfo.errorString)
        }
        onFeaturePermissionRequested: (securityOrigin, feature) => grantFeaturePermission(securityOrigin, feature, false)
        onNavigationRequested: request => {
            if (!logic.acceptNavigation(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        onNewWindowRequested: request => logic.acceptNavigation(request.requestedUrl) // never a window of its own
    }
}
