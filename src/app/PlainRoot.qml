import QtQuick
import Korvel.Frame

// The root on every platform but Windows: the navigator whose first page is the gate.
Navigator {
    objectName: "navigator"
    initialScreen: Qt.resolvedUrl("HomePage.qml")
}
