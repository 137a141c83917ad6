import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Core
import Korvel.Utils
import Korvel.Auth

// The frame of a sign-in screen: an app bar with its title and a back arrow, and a
// centred column at most 600 wide, padded by 20, holding the form. Shown, it puts the
// cursor in the first empty field of the form (or the first field), so typing can begin.
Page {
    id: root
    default property alias form: column.data

    StackView.onActivated: {
        let first = null
        for (let i = 0; i < column.children.length; ++i) {
            const item = column.children[i]
            const input = item.field
            if (!input || !item.visible || !input.enabled)
                continue
            if (!first)
                first = input
            if (input.text === "") {
                first = input
                break
            }
        }
        if (first)
            first.forceActiveFocus(Qt.OtherFocusReason)
    }
    header: AppBar {
        title: root.title
        showBack: true
        onBackClicked: Navigation.navigatorOf(root).popScreen(root)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        ColumnLayout {
            id: column
            x: (parent.width - width) / 2
            y: 20
            width: Math.min(600, root.width) - 40
            spacing: 16
        }
    }
}
