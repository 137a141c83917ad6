#pragma once

#include "instant.h"
#include "library_enums.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

// Last reading or listening position of one item.
struct Bookmark
{
    BookmarkType type = BookmarkType::CFI;
    // An EPUB CFI, a page number, or whole milliseconds, by the item's kind.
    QString position;
    Instant createdAt;
    // How far through the item the position is (0–1), as a screen on this computer saw it
    // when it stored the position; kept here with the library, not sent to the library API.
    std::optional<double> progress;

    static Bookmark fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// One library item: an EPUB book, a PDF document or an audiobook.
struct Book
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString author MEMBER author CONSTANT)
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)

public:
    QString author;
    QString title;
    QString fileName; // the item's identity within the user's library
    QString bookFileKey;
    BookType type = BookType::EPUB;
    std::optional<QString> publisher;
    std::optional<QString> coverFileKey;
    std::optional<QString> transcriptFileKey;
    std::optional<Bookmark> bookmark;

    bool isAudio() const { return type == BookType::MP3 || type == BookType::MP4; }

    static Book fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(Book)
