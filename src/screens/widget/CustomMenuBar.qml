import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Korvel.Core
import Korvel.App

// What a signed-in user sees around every screen: Library, Upload, Highlights and
// Settings. On Windows a compact side menu and one navigator per tab; elsewhere a bottom
// bar and the four screens kept alive, with pushed pages covering the frame.
Page {
    id: root
    objectName: "customMenuBar"

    CustomMenuBarState {
        id: logic
        onFilePickerRequested: picker.open()
        onPopToRootRequested: (index) => layout.item.popToRoot(index)
    }

    FileDialog {
        id: picker
        title: "Upload"
        fileMode: FileDialog.OpenFiles
        nameFilters: logic.nameFilters
        currentFolder: logic.pickerFolder
        onAccepted: logic.filesPicked(selectedFiles)
        onRejected: logic.filesPicked([])
    }

    readonly property var destinations: [
        { label: "Library", icon: "library_books" },
        { label: "Upload", icon: "add" },
        { label: "Highlights", icon: "edit" },
        { label: "Settings", icon: "settings" }
    ]

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: Platform.isWindows ? sideMenuLayout : bottomBarLayout
    }

    Component {
        id: sideMenuLayout
        SideMenuLayout {
            menuState: logic
            destinations: root.destinations
        }
    }
    Component {
        id: bottomBarLayout
        BottomBarLayout {
            menuState: logic
            destinations: root.destinations
        }
    }
}
