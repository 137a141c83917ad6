import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Korvel.Core
import Korvel.Frame

// What a signed-in user sees around every screen: Library, Upload, Highlights and
// Settings. On Windows a compact side menu and one navigator per tab; elsewhere a bottom
// bar and the four screens kept alive, with pushed pages covering the frame.
Page {
    id: root
    objectName: "customMenuBar"
    Accessible.name: "Korvel"

    CustomMenuBarState {
        id: logic
        onFilePickerRequested: {
            if (logic.platformPicker) {
                picker.open()
            } else {
                ownPicker.folder = logic.pickerFolder
                ownPicker.open()
            }
        }
        onPopToRootRequested: (index) => layout.item.popToRoot(index)
    }

    // The desktop's own file dialog where there is one; the app's own picker elsewhere
    // (Qt Quick's fallback dialog would pick one file only).
    FileDialog {
        id: picker
        objectName: "uploadPicker"
        title: "Upload"
        fileMode: FileDialog.OpenFiles
        nameFilters: logic.nameFilters
        currentFolder: logic.pickerFolder
        onAccepted: logic.filesPicked(selectedFiles)
        onRejected: logic.filesPicked([])
    }
    UploadPicker {
        id: ownPicker
        fileGlobs: logic.fileGlobs
        onPicked: (files) => logic.filesPicked(files)
    }

    readonly property var destinations: [
        { label: "Library", icon: "library_books", shortcut: "Ctrl+1" },
        { label: "Upload", icon: "add", shortcut: "Ctrl+2" },
        { label: "Highlights", icon: "edit", shortcut: "Ctrl+3" },
        { label: "Settings", icon: "settings", shortcut: "Ctrl+4" }
    ]

    // Ctrl+1…4 go to the tabs (Ctrl+2 and Ctrl+O upload), while the frame is what is shown.
    // Each shortcut sits in an item: a Shortcut finds its window through its parent item.
    Repeater {
        model: root.destinations
        delegate: Item {
            required property var modelData
            required property int index
            Shortcut {
                sequence: modelData.shortcut
                enabled: root.visible
                onActivated: logic.selectTab(index)
            }
        }
    }
    Shortcut {
        sequence: StandardKey.Open
        enabled: root.visible
        onActivated: logic.selectTab(1)
    }

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: Platform.isWindows ? sideMenuLayout : bottomBarLayout
    }

    // Files dropped anywhere on the frame go up like picked ones.
    DropOverlay {
        anchors.fill: parent
        menuState: logic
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
