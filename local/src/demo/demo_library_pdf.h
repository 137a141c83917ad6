#pragma once

#include <QByteArray>

struct DemoGuide;

namespace DemoPdf {

// The guide as an A4 PDF: a title page, each chapter from a new page, body text in
// Helvetica; an outline (bookmarks) with the sections nested under their chapters; the
// document information's Title and Author from the guide. Written by hand (plain, unfiltered
// streams) so that the cross-reference offsets are exact and the bytes never change.
QByteArray make(const DemoGuide &guide);

} // namespace DemoPdf
