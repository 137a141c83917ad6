import QtQuick
import Korvel.Core
import Korvel.Utils

// Holds one screen outside a navigator (the tab screens of the bottom-bar layout):
// builds it from its URL and initial properties, or shows the error display in its
// place when the component cannot be loaded or its object fails while being created.
Item {
    id: host
    property url source
    property var properties: ({})
    property Item screen: null
    property string text // why the screen could not be built
    readonly property string title: screen && screen.title !== undefined ? screen.title : ""

    Component.onCompleted: {
        const built = Navigation.createScreen(source, properties, host)
        if (built.item) {
            screen = built.item
            screen.anchors.fill = host
        } else {
            text = built.error
        }
    }

    ErrorDisplay {
        objectName: "errorDisplay"
        anchors.fill: parent
        visible: host.screen === null
        text: host.text
    }
}
