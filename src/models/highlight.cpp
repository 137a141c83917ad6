/*
 * Reads, creates and writes the three kinds of highlight. Highlight::fromJson looks at "type" and
 * hands the same object to the matching subclass, which fills the shared members through
 * readCommon and then derives its own from position. The create functions go the other way, taking
 * values from the caller and stamping the time through makeNew. Position is the stored form, and
 * the page and millisecond members are derived copies of it, so the two must be kept in step.
 */
#include "highlight.h"

#include "core/clock.h"
#include "json_read.h"

using namespace JsonRead;

namespace {
// Takes out the first occurrence only; text without the character comes back unchanged.
QString withoutFirst(QString text, QChar c)
{
    const int at = text.indexOf(c);
    if (at >= 0)
        text.remove(at, 1);
    return text;
}
} // namespace

std::shared_ptr<Highlight> Highlight::fromJson(const QJsonObject &json)
{
    // requiredEnum throws on an unknown name, so only the declared members reach the switch. CFI
    // breaks out to the return below it, which gives every path a result.
    switch (requiredEnum<HighlightType>(json, "Highlight", QStringLiteral("type"))) {
    case HighlightType::DURATION_MILLIS:
        return DurationHighlight::fromJson(json);
    case HighlightType::SELECTION_COORDS:
        return SelectionCoordsHighlight::fromJson(json);
    case HighlightType::CFI:
        break;
    }
    return CfiHighlight::fromJson(json);
}

// One writer serves all kinds because type() is virtual. Page, startMillis and endMillis are not
// written, since reading recovers them from position.
QJsonObject Highlight::toJson() const
{
    return {{QStringLiteral("highlightId"), highlightId ? QJsonValue(*highlightId) : QJsonValue::Null},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("author"), author},
            {QStringLiteral("title"), title},
            {QStringLiteral("position"), position},
            {QStringLiteral("text"), text},
            {QStringLiteral("type"), LibraryEnums::memberName(type())},
            {QStringLiteral("createdAt"), createdAt.toIsoString()}};
}

// The record name serves only the error messages. Subclasses that parse position must call this
// first, as it is what fills position.
void Highlight::readCommon(const QJsonObject &json, const char *record)
{
    fileName = requiredString(json, record, QStringLiteral("fileName"));
    author = requiredString(json, record, QStringLiteral("author"));
    title = requiredString(json, record, QStringLiteral("title"));
    position = requiredString(json, record, QStringLiteral("position"));
    text = requiredString(json, record, QStringLiteral("text"));
    highlightId = optionalString(json, record, QStringLiteral("highlightId"));
    createdAt = requiredInstant(json, record, QStringLiteral("createdAt"));
}

// Leaves highlightId empty, so a new highlight is written with a null id until one is set. Time
// comes from the clock passed in, with no microseconds below the millisecond.
void Highlight::makeNew(QString author_, QString fileName_, QString title_, QString position_, QString text_,
                        const Clock &clock)
{
    author = std::move(author_);
    fileName = std::move(fileName_);
    title = std::move(title_);
    position = std::move(position_);
    text = std::move(text_);
    createdAt = Instant(clock.now());
}

std::shared_ptr<CfiHighlight> CfiHighlight::fromJson(const QJsonObject &json)
{
    auto highlight = std::make_shared<CfiHighlight>();
    highlight->readCommon(json, "CfiHighlight");
    return highlight;
}

std::shared_ptr<CfiHighlight> CfiHighlight::create(QString author, QString fileName, QString title, QString cfiRange,
                                                   QString text, const Clock &clock)
{
    auto highlight = std::make_shared<CfiHighlight>();
    highlight->makeNew(std::move(author), std::move(fileName), std::move(title), std::move(cfiRange),
                       std::move(text), clock);
    return highlight;
}

// Drops the first character and reads up to the first "/": "(12/rest" gives 12. An empty position,
// or one with no integer there, throws RecordError.
int SelectionCoordsHighlight::pageOf(const QString &position)
{
    const QString page = position.mid(1).section(QLatin1Char('/'), 0, 0);
    return int(parseInteger(page, "SelectionCoordsHighlight", QStringLiteral("position")));
}

std::shared_ptr<SelectionCoordsHighlight> SelectionCoordsHighlight::fromJson(const QJsonObject &json)
{
    auto highlight = std::make_shared<SelectionCoordsHighlight>();
    highlight->readCommon(json, "SelectionCoordsHighlight");
    highlight->page = pageOf(highlight->position);
    return highlight;
}

std::shared_ptr<SelectionCoordsHighlight> SelectionCoordsHighlight::create(QString author, QString fileName,
                                                                           QString title, QString position,
                                                                           QString text, const Clock &clock)
{
    auto highlight = std::make_shared<SelectionCoordsHighlight>();
    // The page has to be read before position is moved into makeNew, after which the parameter no
    // longer holds its text.
    highlight->page = pageOf(position);
    highlight->makeNew(std::move(author), std::move(fileName), std::move(title), std::move(position),
                       std::move(text), clock);
    return highlight;
}

std::shared_ptr<DurationHighlight> DurationHighlight::fromJson(const QJsonObject &json)
{
    auto highlight = std::make_shared<DurationHighlight>();
    highlight->readCommon(json, "DurationHighlight");
    const QString &position = highlight->position;
    // "(start,end)": the start is the first piece once the first "(" is gone, the end
    // the second piece once the first ")" is gone.
    const QStringList startPieces = withoutFirst(position, QLatin1Char('(')).split(QLatin1Char(','));
    // Each list yields only one clean number: "(1500,3000)" splits into "1500" and "3000)" above,
    // and into "(1500" and "3000" here.
    const QStringList endPieces = withoutFirst(position, QLatin1Char(')')).split(QLatin1Char(','));
    // Without a comma there is no second piece, and at(1) below would be out of range. The first
    // piece needs no such test, since split on a comma gives at least one.
    if (endPieces.size() < 2)
        fail("DurationHighlight", QStringLiteral("position"), QStringLiteral("\"%1\" is not \"(start,end)\"").arg(position));
    highlight->startMillis = parseInteger(startPieces.first(), "DurationHighlight", QStringLiteral("position"));
    highlight->endMillis = parseInteger(endPieces.at(1), "DurationHighlight", QStringLiteral("position"));
    return highlight;
}

// Writes position from the same two numbers it stores, in the form fromJson parses: 1500 and 3000
// give "(1500,3000)".
std::shared_ptr<DurationHighlight> DurationHighlight::create(QString author, QString fileName, QString title,
                                                             qint64 startMillis, qint64 endMillis, QString text,
                                                             const Clock &clock)
{
    auto highlight = std::make_shared<DurationHighlight>();
    highlight->startMillis = startMillis;
    highlight->endMillis = endMillis;
    highlight->makeNew(std::move(author), std::move(fileName), std::move(title),
                       QStringLiteral("(%1,%2)").arg(startMillis).arg(endMillis), std::move(text), clock);
    return highlight;
}
