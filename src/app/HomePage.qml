import QtQuick
import QtQuick.Controls
import Korvel.App

// The sign-in gate: progress until the first sign-in check answers, then the main
// frame when signed in, or the Sign Up and Login choices when signed out.
Page {
    id: root
    objectName: "homePage"
    title: AppLocalizations.appTitle
    // The window's first frame shows the progress; what the state calls for comes next.
    HomePageState {
        id: gate
        window: root.Window.window
    }
    readonly property int shownState: gate.shownState

    Loader {
        anchors.fill: parent
        active: root.shownState === AuthenticatedProvider.Undecided
        sourceComponent: progress
    }

    // The choices (with their app bar) by their address: compiled when first shown, not
    // before the gate's first frame.
    Loader {
        anchors.fill: parent
        active: root.shownState === AuthenticatedProvider.SignedOut
        source: "qrc:/qt/qml/Korvel/App/SignedOutChoices.qml"
    }

    // The signed-in frame by its address, so that its screens (and the file dialog they
    // import) are compiled when someone signs in, not before the gate's first frame.
    Loader {
        objectName: "signedInFrame"
        anchors.fill: parent
        active: root.shownState === AuthenticatedProvider.SignedIn
        source: "qrc:/qt/qml/Korvel/Frame/CustomMenuBar.qml"
    }

    Component {
        id: progress
        Item {
            BusyIndicator {
                objectName: "gateProgress"
                anchors.centerIn: parent
                running: true
            }
        }
    }
}
