// Until the real screen lands: the item and its start position.
PlaceholderPage {
    objectName: "readPageAndroid"
    screenName: "Read"
}
