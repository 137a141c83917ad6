import QtQuick
import QtQuick.Controls
import Korvel.App

// The sign-in gate: progress until the first sign-in check answers, then the main
// frame when signed in, or the Sign Up and Login choices when signed out.
Page {
    id: root
    objectName: "homePage"
    title: AppLocalizations.appTitle
    readonly property int gateState: AuthenticatedProvider.state

    HomePageState {}

    Loader {
        anchors.fill: parent
        active: root.gateState === AuthenticatedProvider.Undecided
        sourceComponent: progress
    }

    // The choices (with their app bar) by their address: compiled when first shown.
    Loader {
        anchors.fill: parent
        active: root.gateState === AuthenticatedProvider.SignedOut
        source: "qrc:/qt/qml/Korvel/App/SignedOutChoices.qml"
    }

    // The signed-in frame by its address, so that its screens (and the file dialog they
    // import) are compiled when someone signs in, not before the gate's first frame.
    Loader {
        objectName: "signedInFrame"
        anchors.fill: parent
        active: root.gateState === AuthenticatedProvider.SignedIn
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
