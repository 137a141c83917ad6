import QtQuick

// Edges and corners of the frameless window (Windows) that hand a press to the system's
// own resize, with the matching cursors. Off while the window is maximised.
Item {
    id: root
    required property Window window
    property int thickness: 5
    readonly property bool resizable: window.visibility === Window.Windowed

    component Edge: MouseArea {
        required property int edges
        enabled: root.resizable
        visible: root.resizable
        acceptedButtons: Qt.LeftButton
        onPressed: root.window.startSystemResize(edges)
    }

    Edge {
        objectName: "resizeLeft"
        edges: Qt.LeftEdge
        cursorShape: Qt.SizeHorCursor
        x: 0; y: root.thickness; width: root.thickness; height: root.height - 2 * root.thickness
    }
    Edge {
        objectName: "resizeRight"
        edges: Qt.RightEdge
        cursorShape: Qt.SizeHorCursor
        x: root.width - root.thickness; y: root.thickness; width: root.thickness; height: root.height - 2 * root.thickness
    }
    Edge {
        objectName: "resizeTop"
        edges: Qt.TopEdge
        cursorShape: Qt.SizeVerCursor
        x: root.thickness; y: 0; width: root.width - 2 * root.thickness; height: root.thickness
    }
    Edge {
        objectName: "resizeBottom"
        edges: Qt.BottomEdge
        cursorShape: Qt.SizeVerCursor
        x: root.thickness; y: root.height - root.thickness; width: root.width - 2 * root.thickness; height: root.thickness
    }
    Edge {
        objectName: "resizeTopLeft"
        edges: Qt.TopEdge | Qt.LeftEdge
        cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: 2 * root.thickness; height: 2 * root.thickness
    }
    Edge {
        objectName: "resizeTopRight"
        edges: Qt.TopEdge | Qt.RightEdge
        cursorShape: Qt.SizeBDiagCursor
        x: root.width - 2 * root.thickness; y: 0; width: 2 * root.thickness; height: 2 * root.thickness
    }
    Edge {
        objectName: "resizeBottomLeft"
        edges: Qt.BottomEdge | Qt.LeftEdge
        cursorShape: Qt.SizeBDiagCursor
        x: 0; y: root.height - 2 * root.thickness; width: 2 * root.thickness; height: 2 * root.thickness
    }
    Edge {
        objectName: "resizeBottomRight"
        edges: Qt.BottomEdge | Qt.RightEdge
        cursorShape: Qt.SizeFDiagCursor
        x: root.width - 2 * root.thickness; y: root.height - 2 * root.thickness
        width: 2 * root.thickness; height: 2 * root.thickness
    }
}
