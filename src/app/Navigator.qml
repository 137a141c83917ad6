import QtQuick
import Korvel.Core
import QtQuick.Controls

// The nested navigator every screen is pushed on. A screen that cannot be built is
// replaced by the error display; pages appear at once where transitions are off.
StackView {
    id: root
    // The first page; pushed through pushScreen so that a broken page shows the error display.
    property url initialScreen

    Component.onCompleted: {
        if (initialScreen.toString() !== "")
            pushScreen(initialScreen)
    }

    function pushScreen(url, properties) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("Cannot build", url, component.errorString())
            return root.push(errorPage, { text: component.errorString() })
        }
        return root.push(component, properties || {})
    }

    Component {
        id: errorPage
        ErrorDisplay {}
    }

    // Android in e-ink mode shows pages at once; elsewhere the style's transitions play.
    Binding { target: root; property: "pushEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "pushExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceExit"; value: null; when: !Themes.pageTransitions }
}
