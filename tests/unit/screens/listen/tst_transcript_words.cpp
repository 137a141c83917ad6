// The transcript file format, the two lookups, coverage by highlights and selection
// offsets with and without the anchor.
#include "models/highlight.h"
#include "models/word_segment.h"

#include "core/clock.h"

#include <QtTest>

namespace {

// Runs TranscriptWords against tables of input: a method ending in _data fills the rows, and Qt
// Test then calls the method of the same name once per row. Parsing comes first, since the other
// tests build their transcript with TranscriptWords::parse and rely on its word order, times and
// offsets. Expected words are written as a text with a start and an end in milliseconds, while the
// files under test hold seconds. Lookups answer with the index of a word in file order, or -1 when
// there is none. Highlights are the only thing that changes a transcript after parsing.
struct Word
{
    QString text;
    qint64 start;
    qint64 end;
};

// Only the two times matter to these tests; author, book, title and text are fixed fillers. The
// times are in milliseconds, so they compare directly with a word's start and end.
std::shared_ptr<Highlight> span(qint64 start, qint64 end)
{
    return DurationHighlight::create(QStringLiteral("A"), QStringLiteral("book.mp3"), QStringLiteral("T"), start, end,
                                     QStringLiteral("x"), *Clock::system());
}

using Spans = QList<QPair<qint64, qint64>>;

} // namespace

// Qt Test keeps table cells as QVariant, so the list type must be known to the meta-type system
// before addColumn and QFETCH can use it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Word>)

class TestTranscriptWords : public QObject
{
    Q_OBJECT

private slots:
    void parsesTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<Word>>("words");
        // Only the first two commas separate fields. The blank after the second comma stays in the
        // word too, which is why the words can later be joined without a separator.
        QTest::newRow("word keeps everything after the second comma")
            << "1.5,1.9, Hello, world" << QList<Word>{{" Hello, world", 1500, 1900}};
        // As doubles, 1.001 * 1000 and 1.005 * 1000 fall just below 1001 and 1005. Cutting off the
        // fraction gives 1000 and 1004, where rounding would give 1001 and 1005.
        QTest::newRow("milliseconds by truncation")
            << "1.001,1.005, a" << QList<Word>{{" a", 1000, 1004}};
        // CRLF has to count as one line end. Taken as two, it would leave an empty line between
        // the first two words, and an empty line is refused.
        QTest::newRow("LF, CRLF and CR line ends")
            << "0,0.5,One\r\n0.5,1, two\r1,1.5, three\n1.5,2, four"
            << QList<Word>{{"One", 0, 500}, {" two", 500, 1000}, {" three", 1000, 1500}, {" four", 1500, 2000}};
        QTest::newRow("a terminator at the end makes no empty line")
            << "0,1,a\r\n" << QList<Word>{{"a", 0, 1000}};
        // An empty word is still a segment: it keeps its times and index, and its start and end
        // offsets are equal.
        QTest::newRow("no word after the numbers") << "2,3," << QList<Word>{{"", 2000, 3000}};
        QTest::newRow("only two fields") << "2,3" << QList<Word>{{"", 2000, 3000}};
        QTest::newRow("blanks around the numbers, exponent form")
            << " 1.25 ,1.5e0, x" << QList<Word>{{" x", 1250, 1500}};
        QTest::newRow("empty file") << "" << QList<Word>{};
    }

    void parsesTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QList<Word>, words);
        const TranscriptWords transcript = TranscriptWords::parse(file);
        QCOMPARE(transcript.size(), words.size());
        // Carries the end of the previous word forward, so the loop proves that the offsets leave
        // no gap and do not overlap. For the four-line row the words start at 0, 3, 7 and 13.
        qint64 offset = 0;
        QString text;
        for (int i = 0; i < words.size(); ++i) {
            const WordSegment &segment = transcript.at(i);
            QCOMPARE(segment.word, words[i].text);
            QCOMPARE(segment.startMillis, words[i].start);
            QCOMPARE(segment.endMillis, words[i].end);
            QCOMPARE(segment.startOffset, offset);
            QCOMPARE(segment.endOffset, offset + words[i].text.size());
            // Parsing alone marks nothing as covered; that takes a call to applyHighlights.
            QVERIFY(!segment.coveringHighlight);
            offset = segment.endOffset;
            text += words[i].text;
        }
        QCOMPARE(transcript.text(), text);
    }

    // The expected piece is the field that could not be read, not the whole line, and lines count
    // from 1. A missing field is reported as an empty piece.
    void refusesLinesThatAreNotTimes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("line");
        QTest::newRow("an empty line") << "0,1,a\n\n1,2,b" << "" << 2;
        QTest::newRow("a start that is not a number") << "abc,1, a" << "abc" << 1;
        QTest::newRow("an end that is not a number") << "0,1,a\r\n1,1.2.3, b" << "1.2.3" << 2;
        QTest::newRow("no end at all") << "0,1,a\n1.5" << "" << 2;
        QTest::newRow("not a finite number") << "inf,1,a" << "inf" << 1;
    }

    void refusesLinesThatAreNotTimes()
    {
        QFETCH(QString, file);
        try {
            TranscriptWords::parse(file);
            // Reached only when parse returns normally, so a file that is wrongly accepted cannot
            // pass unnoticed.
            QFAIL("the file parsed");
        } catch (const TranscriptFormatError &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid double"));
            QTEST(e.piece(), "piece");
            QTEST(e.line(), "line");
            QVERIFY(e.text().startsWith(QStringLiteral("Invalid double")));
        }
    }

    // Words are looked up by the whole second in which they start. The start of a word belongs to
    // it and the end does not: 1500 to 1900 contains 1899 but not 1900.
    void findsTheWordAtAPosition_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("expected");
        const QString hello = QStringLiteral("1.5,1.9, Hello, world\n2.95,3.4, there");
        QTest::newRow("at the start") << hello << qint64(1500) << 0;
        QTest::newRow("just before the end") << hello << qint64(1899) << 0;
        QTest::newRow("the end is excluded") << hello << qint64(1900) << -1;
        QTest::newRow("before any word of a second that has words") << hello << qint64(1499) << -1;
        // 3200 lies in second 3, where no word starts, so the search goes back to second 2 and
        // finds the word running from 2950 to 3400.
        QTest::newRow("previous second when this one has no words") << hello << qint64(3200) << 1;
        // The added word starts at 3500, so second 3 now has a word and second 2 is not searched,
        // although its word still contains 3200.
        QTest::newRow("no fallback when this second has words")
            << hello + QStringLiteral("\n3.5,3.8, x") << qint64(3200) << -1;
        QTest::newRow("only one second back") << hello << qint64(4100) << -1;
        // Both words contain 5200; the one earlier in the file wins.
        QTest::newRow("first of a second's words that contains it")
            << QStringLiteral("5.0,5.6, a\n5.1,5.3, b") << qint64(5200) << 0;
        // The result is the position in the file, not in time: the word from 6000 to 6500 is on
        // the second line, hence 1.
        QTest::newRow("out of playback order")
            << QStringLiteral("7,7.5, late\n6,6.5, early") << qint64(6200) << 1;
    }

    void findsTheWordAtAPosition()
    {
        QFETCH(QString, file);
        QFETCH(qint64, position);
        QTEST(TranscriptWords::parse(file).getSegmentByDuration(position), "expected");
    }

    // A word counts as covered only when a highlight spans it from start to end; a partial overlap
    // at either side leaves it unmarked.
    void wordsCoveredByHighlights_data()
    {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<QList<bool>>("covered");
        // Words: 1500-1900, 2000-2400, 2500-2900.
        QTest::newRow("exactly the word") << Spans{{1500, 1900}} << QList<bool>{true, false, false};
        QTest::newRow("starting inside the word") << Spans{{1600, 1900}}
                                                  << QList<bool>{false, false, false};
        QTest::newRow("ending inside the word") << Spans{{1500, 1800}}
                                                << QList<bool>{false, false, false};
        QTest::newRow("two words") << Spans{{1500, 2400}} << QList<bool>{true, true, false};
        // The highlights are passed with the later one first, and the result must not depend on
        // that order.
        QTest::newRow("two highlights, sorted first")
            << Spans{{2500, 2900}, {1500, 1900}} << QList<bool>{true, false, true};
        QTest::newRow("one highlight per word, in a row")
            << Spans{{2000, 2400}, {1500, 1900}, {2500, 2900}} << QList<bool>{true, true, true};
    }

    void wordsCoveredByHighlights()
    {
        QFETCH(Spans, spans);
        QFETCH(QList<bool>, covered);
        TranscriptWords transcript = TranscriptWords::parse(u"1.5,1.9, one\n2.0,2.4, two\n2.5,2.9, three");
        QList<std::shared_ptr<Highlight>> highlights;
        for (const auto &[start, end] : spans)
            highlights.append(span(start, end));
        // The return value lists the indexes of words whose coverage changed, in rising order. On
        // a fresh transcript those are exactly the covered words.
        const QList<int> changed = transcript.applyHighlights(highlights);
        QList<int> expectedChanged;
        for (int i = 0; i < covered.size(); ++i) {
            QCOMPARE(transcript.at(i).coveringHighlight.has_value(), covered[i]);
            if (covered[i]) {
                expectedChanged.append(i);
                // Being marked is not enough: the stored position must equal that of one of the
                // highlights passed in.
                const auto owner = std::find_if(highlights.cbegin(), highlights.cend(), [&](const auto &h) {
                    return h->position == *transcript.at(i).coveringHighlight;
                });
                QVERIFY(owner != highlights.cend());
            }
        }
        QCOMPARE(changed, expectedChanged);
        // Taking the highlights away again un-marks exactly those words.
        QCOMPARE(transcript.applyHighlights({}), expectedChanged);
    }

    // The shown text may contain an anchor, one extra character that the transcript's own text
    // lacks. Offsets behind it are therefore one too high and must be lowered before the word is
    // looked up.
    void selectionOffsets_data()
    {
        QTest::addColumn<qint64>("shownOffset");
        QTest::addColumn<qint64>("anchorAt"); // -1: no anchor shown
        QTest::addColumn<int>("expected");
        // "a" 0-1, " bb" 1-4, " ccc" 4-8.
        QTest::newRow("no anchor: first character") << qint64(0) << qint64(-1) << 0;
        QTest::newRow("no anchor: start of a word") << qint64(1) << qint64(-1) << 1;
        QTest::newRow("no anchor: inside a word") << qint64(3) << qint64(-1) << 1;
        // Offset 8 is one past the last character and still gives the last word, so a selection
        // reaching the end of the text has a word to end on.
        QTest::newRow("no anchor: the end of the text") << qint64(8) << qint64(-1) << 2;
        QTest::newRow("no anchor: negative") << qint64(-1) << qint64(-1) << -1;
        QTest::newRow("anchor: before it, unchanged") << qint64(3) << qint64(4) << 1;
        QTest::newRow("anchor: the anchor itself is the word before") << qint64(4) << qint64(4) << 1;
        // Shown offset 5 minus the anchor is 4 in the text, the first character of the third word.
        QTest::newRow("anchor: just behind it") << qint64(5) << qint64(4) << 2;
        QTest::newRow("anchor: the end of the shown text") << qint64(9) << qint64(4) << 2;
        // An offset on the anchor belongs to the word before it, and here there is none.
        QTest::newRow("anchor before the first word") << qint64(0) << qint64(0) << -1;
        QTest::newRow("anchor before the first word, its first letter") << qint64(1) << qint64(0) << 0;
    }

    void selectionOffsets()
    {
        QFETCH(qint64, shownOffset);
        QFETCH(qint64, anchorAt);
        const TranscriptWords transcript = TranscriptWords::parse(u"0,1,a\n1,2, bb\n2,3, ccc");
        // The table has no empty value for a number, so a negative anchor stands for no anchor and
        // is turned into an empty optional here.
        const std::optional<qint64> anchor = anchorAt < 0 ? std::nullopt : std::optional<qint64>(anchorAt);
        QTEST(transcript.getSelectionSegment(shownOffset, anchor), "expected");
    }
};

QTEST_GUILESS_MAIN(TestTranscriptWords)
#include "tst_transcript_words.moc"
