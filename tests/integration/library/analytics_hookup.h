#pragma once

#include "library_fixture.h"

#include <QByteArrayList>
#include <QStringList>

// Makes AnalyticsService send, for the rest of the process, through a real AnalyticsClient
// to the fixture's korvel-local, signed through the fixture's identity service.
void sendAnalyticsTo(LibraryFixture &fixture);

// "type|name=value,name=value" of each event Pinpoint accepted, in arrival order.
QStringList acceptedEvents(const LibraryFixture &fixture);
// The events of `after` that were not already in `before`, in the order they were made.
QStringList eventsSince(const QStringList &before, QStringList after);
