import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Korvel.Utils
import Korvel.Theme

// The upload picker where the desktop has no file dialog of its own: the folders and the
// files that can be uploaded of one folder, each file with a check box, so that several
// can be chosen at once. Answers `picked` with the chosen files in the folder's order, or
// with none when it is cancelled.
Dialog {
    id: root
    objectName: "uploadPicker"

    property url folder
    property var fileGlobs: []
    // The chosen files of the folder shown: local file URL (text) -> true.
    property var chosen: ({})
    readonly property int chosenCount: Object.keys(chosen).length

    signal picked(var files)

    title: "Upload"
    modal: true
    focus: true // takes the keyboard while open: Esc cancels it
    // Gone at once when answered: a modal dialog still fading out keeps the next press for
    // itself, and the reader's next press after choosing files is usually on a cover.
    exit: Transition {}
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 560, 560)
    height: Math.min(parent ? parent.height - 40 : 520, 520)
    padding: 0

    onAboutToShow: chosen = ({})
    onFolderChanged: chosen = ({})
    onAccepted: {
        const files = []
        for (let i = 0; i < folderModel.count; ++i) {
            const url = folderModel.get(i, "fileUrl")
            if (chosen[url.toString()])
                files.push(url)
        }
        picked(files)
    }
    onRejected: picked([])

    function toggle(url) {
        const next = Object.assign({}, chosen)
        const key = url.toString()
        if (next[key])
            delete next[key]
        else
            next[key] = true
        chosen = next
    }

    FolderListModel {
        id: folderModel
        folder: root.folder
        nameFilters: root.fileGlobs
        caseSensitive: false
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
    }

    header: ColumnLayout {
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 4
            text: root.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 16
            ToolButton {
                objectName: "pickerUp"
                Accessible.name: "Parent folder"
                enabled: folderModel.parentFolder.toString() !== ""
                contentItem: MaterialIcon { name: "arrow_upward"; color: Themes.onBackground }
                onClicked: root.folder = folderModel.parentFolder
            }
            Label {
                objectName: "pickerFolder"
                Layout.fillWidth: true
                text: decodeURIComponent(root.folder.toString().replace(/^file:\/\//, ""))
                elide: Text.ElideMiddle
            }
        }
    }

    contentItem: ListView {
        id: list
        objectName: "pickerList"
        clip: true
        model: folderModel
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: entry
            required property string fileName
            required property url fileUrl
            required property bool fileIsDir
            objectName: fileIsDir ? "pickerFolderEntry" : "pickerFile"
            width: ListView.view.width
            text: fileName
            onClicked: fileIsDir ? root.folder = fileUrl : root.toggle(fileUrl)

            contentItem: RowLayout {
                spacing: 12
                CheckBox {
                    objectName: "pickerFileCheck"
                    visible: !entry.fileIsDir
                    checked: root.chosen[entry.fileUrl.toString()] === true
                    onClicked: root.toggle(entry.fileUrl)
                }
                MaterialIcon {
                    visible: entry.fileIsDir
                    name: "folder"
                    color: Themes.onBackground
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.fileName
                    elide: Text.ElideMiddle
                }
            }
        }

        Label {
            objectName: "pickerEmpty"
            anchors.centerIn: parent
            visible: folderModel.status === FolderListModel.Ready && list.count === 0
            text: "No books, documents or audiobooks in this folder"
            color: "grey"
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "pickerCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "pickerUpload"
            text: root.chosenCount > 1 ? "Upload " + root.chosenCount + " files" : "Upload"
            enabled: root.chosenCount > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
