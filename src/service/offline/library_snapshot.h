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

// A highlight change the server has not confirmed yet (made without a network, or whose
// answer was lost), in the order the reader made them. The highlight carries its id.
struct UnsentHighlightChange
{
    enum Kind { Create, Delete };
    Kind kind = Create;
    std::shared_ptr<Highlight> highlight;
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
    bool keepHighlights(const QList<std::shared_ptr<Highlight>> &highlights,
                        const QList<UnsentHighlightChange> &unsent, const QDateTime &syncedAt);

    QList<UnsentBookmark> unsentBookmarks() const;
    QList<UnsentHighlightChange> unsentHighlightChanges() const;

    // At sign-out: forgets every user's library. What a user did that the server has not
    // confirmed stays in that user's file, to be sent when they sign in again (never
    // under another user's session: it is not that user's file).
    void forgetAll();

    QString fileFor(const QString &user) const;

private:
    QJsonObject read() const;
    static QJsonObject readFile(const QString &path);
    static bool writeFile(const QString &path, const QJsonObject &root);
    bool write(const QJsonObject &parts, const QDateTime &syncedAt);

    QString m_directory;
    UserSource m_user;
};
