import QtQuick
import Korvel.Core
import Korvel.Utils
import Korvel.Theme
import QtQuick.Controls

// A navigation stack (the root one, and on Windows one per tab). Screens are built by
// Navigation.createScreen and pushed as they are (StackView.view and StackView.status
// work in them); one that cannot be loaded, or whose object fails while being created,
// is replaced by the error display. A screen is deleted once it has left the stack.
// Pages appear at once where transitions are off.
StackView {
    id: root
    // The first page; pushed through pushScreen so that a broken page shows the error display.
    property url initialScreen

    Component.onCompleted: {
        if (initialScreen.toString() !== "")
            pushScreen(initialScreen)
    }

    // Closes `screen` and whatever was opened above it: the way a screen leaves, also when
    // an answer it waited for comes after the user opened another screen over it. Does
    // nothing when the screen has already left (or is the first page).
    function popScreen(screen) {
        for (let i = root.depth - 1; i > 0; --i) {
            if (root.get(i, StackView.DontLoad) === screen) {
                root.pop(root.get(i - 1, StackView.DontLoad))
                return
            }
        }
    }

    function pushScreen(url, properties) {
        const built = Navigation.createScreen(url, properties || {}, root)
        if (!built.item)
            return root.push(errorPage, { text: built.error })
        return root.push(built.item)
    }

    // Esc (and the platform's Back key) closes the screen on top, as its back button does;
    // only the navigator the user sees acts (a tab's is hidden while a screen covers it).
    // An open dialog, drawer or sheet has the keyboard and closes on Esc itself; should it
    // have lost the keyboard, Esc does nothing rather than close the screen under it.
    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        enabled: root.depth > 1 && root.visible && !root.busy
        onActivated: {
            if (!root.popupOpen())
                root.popScreen(root.currentItem)
        }
    }
    // Whether a dialog, drawer or sheet shows over the screens (their items live in the
    // window's overlay while open; each asks for the keyboard, which tool tips never do).
    function popupOpen() {
        const overlay = root.Overlay.overlay
        for (let i = 0; overlay && i < overlay.children.length; ++i) {
            if (overlay.children[i].visible && overlay.children[i].focus)
                return true
        }
        return false
    }

    Component {
        id: errorPage
        ErrorDisplay { objectName: "errorDisplay" }
    }

    // Android in e-ink mode shows pages at once; elsewhere the style's transitions play.
    Binding { target: root; property: "pushEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "pushExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "popExit"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceEnter"; value: null; when: !Themes.pageTransitions }
    Binding { target: root; property: "replaceExit"; value: null; when: !Themes.pageTransitions }
}
