import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Routes
import Korvel.Frame
import Korvel.App

// The sign-in gate: progress until the first sign-in check answers, then the main
// frame when signed in, or the Sign Up and Login choices when signed out.
Page {
    id: root
    objectName: "homePage"
    title: AppLocalizations.appTitle
    readonly property int gateState: AuthenticatedProvider.state

    HomePageState {}

    // Only the signed-out choices have an app bar.
    header: AppBar {
        objectName: "gateAppBar"
        visible: root.gateState === AuthenticatedProvider.SignedOut
        title: root.title
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.gateState === AuthenticatedProvider.Undecided ? progress
                       : root.gateState === AuthenticatedProvider.SignedOut ? signedOut : null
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

    Component {
        id: signedOut
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(300, parent.width)
                spacing: 0

                Image {
                    objectName: "gateIcon"
                    source: "qrc:/korvel/images/korvel-icon.png"
                    sourceSize: Qt.size(96, 96)
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 96
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 12
                    Accessible.ignored: true
                }
                Label {
                    objectName: "gateName"
                    text: AppLocalizations.appTitle
                    font.pixelSize: 28
                    font.weight: Font.Medium
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "gateLine"
                    text: "Your books, documents and audiobooks in one library, open where you left them."
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    opacity: 0.8
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 6
                    Layout.bottomMargin: 28
                }
                Button {
                    objectName: "signUpButton"
                    text: "Sign Up"
                    font.capitalization: Font.MixedCase
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    onClicked: Navigation.navigatorOf(root).pushScreen(ScreenRoutes.signUpScreen)
                }
                Button {
                    objectName: "loginButton"
                    text: "Login"
                    font.capitalization: Font.MixedCase
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    onClicked: Navigation.navigatorOf(root).pushScreen(ScreenRoutes.loginScreen)
                }
            }
        }
    }
}
