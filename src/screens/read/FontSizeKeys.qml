import QtQuick

// Ctrl+plus (or Ctrl+=) and Ctrl+minus make the book's type a step of the settings sheet's
// slider larger or smaller, kept like a change made there.
Item {
    id: keys
    required property var pageState
    property bool active: true

    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: keys.active
        onActivated: keys.pageState.stepFontSize(1)
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: keys.active
        onActivated: keys.pageState.stepFontSize(-1)
    }
}
