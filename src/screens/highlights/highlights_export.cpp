/*
 * Builds Markdown text from highlights and, as a separate step, writes finished text to a path.
 * Building groups the highlights by file name, then emits a heading per group and a quote with its
 * place and date per highlight. Titles, authors and quoted lines pass through the escaping on the
 * way into the string.
 */
#include "highlights_export.h"

#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

namespace HighlightsExport {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'\\': case u'[': case u']': case u'(': case u')': case u'!': case u'`':
            out += u'\\';
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

namespace {

QString oneLine(const QString &text)
{
    // Line breaks collapse to single spaces here, since a break inside a title would end its "##"
    // heading early.
    return escaped(text.simplified());
}

QString quote(const QString &text)
{
    QStringList lines;
    const QStringList source = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    // A blank line becomes a bare ">", because a truly empty line would end the block quote and
    // split the highlight in two.
    for (const QString &line : source)
        lines.append(line.trimmed().isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + escaped(line.trimmed()));
    return lines.join(u'\n');
}

QString clock(qint64 millis)
{
    // Negative times count as zero. 3723000 ms is 3723 s: h = 1, m = 62 % 60 = 2, s = 3, giving
    // "1:02:03".
    const qint64 seconds = qMax<qint64>(0, millis) / 1000;
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The spine step of "epubcfi(/6/14!...)": the 14 names the 7th item of the reading order.
std::optional<int> spineItem(const QString &cfi)
{
    // The step may carry a bracketed id, as in "/6/14[ch7]!", and must be followed by "!".
    static const QRegularExpression step(QStringLiteral("^epubcfi\\(/\\d+/(\\d+)(?:\\[[^\\]]*\\])?!"));
    const auto match = step.match(cfi);
    if (!match.hasMatch())
        return std::nullopt;
    // A number too large for int converts to 0, so the check below rejects it along with odd
    // steps.
    const int value = match.captured(1).toInt();
    if (value <= 0 || value % 2 != 0)
        return std::nullopt;
    return value / 2;
}

} // namespace

QString positionText(const Highlight &highlight)
{
    if (const auto *audio = dynamic_cast<const DurationHighlight *>(&highlight))
        return clock(audio->startMillis);
    if (const auto *pdf = dynamic_cast<const SelectionCoordsHighlight *>(&highlight))
        return QStringLiteral("Page %1").arg(pdf->page);
    if (const auto item = spineItem(highlight.position))
        return QStringLiteral("Section %1").arg(*item);
    return QStringLiteral("Location");
}

QString dateText(const Instant &instant)
{
    return instant.dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString toMarkdown(const QList<std::shared_ptr<Highlight>> &highlights)
{
    // QHash iterates in no dependable order, so this list keeps the sequence in which file names
    // first appear.
    QStringList order;
    QHash<QString, QList<std::shared_ptr<Highlight>>> byFile;
    for (const auto &highlight : highlights) {
        if (!byFile.contains(highlight->fileName))
            order.append(highlight->fileName);
        byFile[highlight->fileName].append(highlight);
    }
    QString out = QStringLiteral("# Highlights\n");
    for (const QString &fileName : order) {
        const auto &items = byFile.value(fileName);
        // The group can't be empty: a name enters the order in the same pass that appends its
        // first highlight.
        const Highlight &first = *items.first();
        out += QStringLiteral("\n## ") + oneLine(first.title.isEmpty() ? fileName : first.title) + u'\n';
        if (!first.author.trimmed().isEmpty())
            out += QStringLiteral("\nby ") + oneLine(first.author) + u'\n';
        for (const auto &highlight : items) {
            out += u'\n' + quote(highlight->text) + QStringLiteral("\n\n");
            out += positionText(*highlight) + QStringLiteral(" · ") + dateText(highlight->createdAt) + u'\n';
        }
    }
    return out;
}

std::optional<QString> write(const QString &path, const QString &markdown)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = markdown.toUtf8();
    // The comparison is in UTF-8 bytes, not characters. The error text is copied before the write
    // is cancelled.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Until the commit succeeds, a file already at this path keeps its old content.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace HighlightsExport
