#pragma once

#include "models/book.h"
#include "models/highlight.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// A position the server has not confirmed yet (written without a network), stamped with
// this computer's time when the reader reached it.
struct UnsentBookmark
{
    QString fileName;
    Bookmark bookmark;
};

// The last good listing of the signed-in user's books and highlights, kept on this
// computer so that the library shows at once at start, with or without a network, and the
// positions still to be sent. One
// file per user in `directory`, named by a hash of the user's name (no address in a file
// name), owner-only, replaced whole (a crash leaves the old file or the new one). The file
// names its format version; a file of another version, or one that cannot be read, counts
// as none. Without a signed-in user nothing is read or written.
class LibrarySnapshot
{
public:
    static constexpr int formatVersion = 1;
    using UserSource = std::function<QString()>; // the signed-in user's name, empty when none

    LibrarySnapshot(QString directory, UserSource user);

    QList<Book> books() const;
    QList<std::shared_ptr<Highlight>> highlights() const;
    // When a listing of the server last arrived (for "last synced"); invalid when never.
    QDateTime syncedAt() const;

    // Each replaces its part of the user's file in one write; false when it could not be
    // written (the old file stays). The books go with the positions still to be sent.
    bool keepBooks(const QList<Book> &books, const QList<UnsentBookmark> &unsent, const QDateTime &syncedAt);
    bool keepHighlights(const QList<std::shared_ptr<Highlight>> &highlights, const QDateTime &syncedAt);

    QList<UnsentBookmark> unsentBookmarks() const;

    // Removes every user's file (at sign-out: only the signed-in user has one).
    void forgetAll();

    QString fileFor(const QString &user) const;

private:
    QJsonObject read() const;
    bool write(const QJsonObject &parts, const QDateTime &syncedAt);

    QString m_directory;
    UserSource m_user;
};
