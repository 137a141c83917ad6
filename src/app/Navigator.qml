import QtQuick
import Korvel.Core
import QtQuick.Controls

// A navigation stack (the root one, and on Windows one per tab). Every screen goes on it
// inside a ScreenHost, which shows the error display in place of a screen that cannot be
// built; pages appear at once where transitions are off.
StackView {
    id: root
    // The first page; pushed through pushScreen so that a broken page shows the error display.
    property url initialScreen

    Component.onCompleted: {
        if (initialScreen.toString() !== "")
            pushScreen(initialScreen)
    }

    function pushScreen(url, properties) {
        return root.push(screenHost, { source: url, properties: properties || {} })
    }

    Component {
        id: screenHost
        ScreenHost {}
    }

    // Android in e-ink mode shows pages at once; elsewhere the style's transitions play.
    Binding { target: root; property: "pushEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "pushExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceExit"; value: null; when: !Themes.pageTransitions }
}
