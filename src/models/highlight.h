#pragma once

#include "instant.h"
#include "library_enums.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

class Clock;

// A highlight in a book, document or audiobook. Held by std::shared_ptr: two
// highlights are the same only when they are the same object.
class Highlight
{
public:
    virtual ~Highlight() = default;

    QString fileName;
    QString author;
    QString title;
    QString text;
    Instant createdAt;
    QString position; // kind-specific, identifies the highlight within its file
    std::optional<QString> highlightId;

    virtual HighlightType type() const = 0;

    // Builds the kind named by "type".
    static std::shared_ptr<Highlight> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

protected:
    Highlight() = default;
    void readCommon(const QJsonObject &json, const char *record);
    void makeNew(QString author, QString fileName, QString title, QString position, QString text, const Clock &clock);
};

// A text range of an EPUB book; position is a CFI range.
class CfiHighlight : public Highlight
{
public:
    HighlightType type() const override { return HighlightType::CFI; }
    static std::shared_ptr<CfiHighlight> fromJson(const QJsonObject &json);
    static std::shared_ptr<CfiHighlight> create(QString author, QString fileName, QString title, QString cfiRange,
                                                QString text, const Clock &clock);
};

// A text selection of a PDF document; position is the reader page's own form, whose
// text after the first character starts with the 1-based page number and a "/".
class SelectionCoordsHighlight : public Highlight
{
public:
    int page = 0;

    HighlightType type() const override { return HighlightType::SELECTION_COORDS; }
    static std::shared_ptr<SelectionCoordsHighlight> fromJson(const QJsonObject &json);
    static std::shared_ptr<SelectionCoordsHighlight> create(QString author, QString fileName, QString title,
                                                            QString position, QString text, const Clock &clock);
    static int pageOf(const QString &position);
};

// A time span of an audiobook transcript; position is "(start,end)" in milliseconds.
class DurationHighlight : public Highlight
{
public:
    qint64 startMillis = 0;
    qint64 endMillis = 0;

    HighlightType type() const override { return HighlightType::DURATION_MILLIS; }
    static std::shared_ptr<DurationHighlight> fromJson(const QJsonObject &json);
    static std::shared_ptr<DurationHighlight> create(QString author, QString fileName, QString title,
                                                     qint64 startMillis, qint64 endMillis, QString text,
                                                     const Clock &clock);
};
