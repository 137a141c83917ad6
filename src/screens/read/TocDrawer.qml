import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel.Utils
import Korvel.Theme
import Korvel.Reading

// The table-of-contents drawer: entries nested to any depth, those with sub-entries
// expanding in place. Opens only by its button.
Drawer {
    id: root
    property TocListModel model
    property string currentTitle
    property bool markCurrent: true
    property bool compact: false // the other variant: size 14, the current entry bold
    signal entryChosen(int row)

    edge: Qt.LeftEdge
    focus: true // takes the keyboard while open: Esc closes it, the arrows move in it
    interactive: opened
    width: Math.min(360, parent ? parent.width * 0.85 : 360)
    height: parent ? parent.height : 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            text: "Table of Contents"
            font.pixelSize: 20
            font.weight: Font.Medium
            Layout.margins: 16
        }

        ListView {
            objectName: "tocList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.model
            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string title
                required property int depth
                required property bool hasChildren
                required property bool expanded
                readonly property bool current: root.markCurrent && title === root.currentTitle

                objectName: "tocEntry"
                width: ListView.view.width
                leftPadding: 16 + depth * 20
                onClicked: {
                    root.entryChosen(index)
                    root.close()
                }
                contentItem: RowLayout {
                    DataLabel {
                        objectName: "tocEntryTitle"
                        Layout.fillWidth: true
                        text: entry.title
                        wrapMode: Text.Wrap
                        color: entry.current ? Themes.primary : Themes.onBackground
                        font.pixelSize: root.compact ? 14 : 15
                        font.weight: root.compact && entry.current ? Font.Bold : Font.Normal
                    }
                    ToolButton {
                        objectName: "tocExpand"
                        visible: entry.hasChildren
                        Accessible.name: entry.expanded ? "Collapse" : "Expand"
                        contentItem: MaterialIcon {
                            name: entry.expanded ? "expand_less" : "expand_more"
                            color: Themes.onBackground
                        }
                        onClicked: root.model.toggle(entry.index)
                    }
                }
            }
        }
    }
}
