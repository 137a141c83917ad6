/*
 * Registers and deletes library items while keeping three places in step: the rows in
 * LibraryStore, the files in ObjectStore and the storage figure in UserDirectory. The rows change
 * first and the others follow: publishUsage() copies the new figure, and emptyTrash() removes
 * objects that the store has put in its trash. m_changes is held over a row change and its
 * publishUsage(), so that figures are written in the order of the changes. recover() catches up on
 * whatever an earlier run left undone.
 */
#include "library_books.h"

#include "metadata_reader.h"
#include "object_store.h"
#include "transcript_jobs.h"
#include "user_directory.h"

#include <QDateTime>

#include <cstdio>

namespace {

const QString kStorageUsed = QStringLiteral("custom:storage_used_bytes");

void logLine(const QString &line)
{
    std::fprintf(stderr, "korvel-local library: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

LibraryBooks::LibraryBooks(LibraryStore &library, ObjectStore &objects, UserDirectory &users)
    : m_library(library), m_objects(objects), m_users(users)
{
}

QString LibraryBooks::ownerPrefix(const QString &owner)
{
    // The closing slash matters to the startsWith() test in createBook(): without it, the prefix
    // of owner "ab" would also match the keys of owner "abc".
    return QStringLiteral("v1/") + owner + u'/';
}

QString LibraryBooks::transcriptKeyOf(const QString &bookKey)
{
    return bookKey + QStringLiteral(".transcript");
}

LibraryBook LibraryBooks::createBook(const QString &owner, const QString &fileName, const QString &key)
{
    const QString prefix = ownerPrefix(owner);
    // The second test refuses the bare prefix, which names no object.
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        throw LibraryError(QStringLiteral("Unauthorized"),
                           QStringLiteral("Not Authorized to register the object %1: your objects are under %2.")
                               .arg(key, prefix));
    // The kind comes from the object's key, not from the item's fileName.
    const auto kind = BookMetadataReader::kindOfFileName(key);
    if (!kind)
        throw LibraryError(QStringLiteral("UnsupportedFileType"),
                           QStringLiteral("%1 is not an EPUB, PDF, MP3, M4A or M4B file.").arg(key));
    const auto object = m_objects.find(key);
    if (!object)
        throw LibraryError(QStringLiteral("NotFound"), QStringLiteral("There is no object %1 in the bucket.").arg(key));

    BookMetadata metadata;
    // Nothing has been stored so far, so an unreadable file leaves no trace.
    try {
        metadata = BookMetadataReader::read(*kind, object->filePath, fileName);
    } catch (const MetadataError &e) {
        throw LibraryError(QStringLiteral("InvalidFile"), e.message());
    }

    LibraryBook book;
    book.fileName = fileName;
    book.type = BookMetadataReader::kindName(*kind);
    book.title = metadata.title;
    book.author = metadata.author;
    book.publisher = metadata.publisher;
    book.bookKey = key;
    book.bookSize = object->size;
    if (!metadata.cover.isEmpty()) {
        // The cover is named after the last part of the book's key: "v1/u1/books/a.epub" with the
        // extension "png" gives "v1/u1/covers/a.epub.png".
        const QString coverKey = prefix + QStringLiteral("covers/") + key.section(u'/', -1) + u'.' +
                                 BookMetadataReader::extensionOfImageType(metadata.coverType);
        // A cover that cannot be stored does not stop the book: the item is saved with an empty
        // coverKey.
        if (m_objects.putBytes(coverKey, metadata.cover, metadata.coverType))
            book.coverKey = coverKey;
        else
            logLine(QStringLiteral("cannot store the cover %1").arg(coverKey));
    }
    // With transcript jobs set up, an audio item gets the key even before the transcript exists,
    // so the key may name an object that is not there yet.
    if (*kind == BookKind::Mp3 || *kind == BookKind::Mp4) {
        const auto transcript = m_objects.find(transcriptKeyOf(key));
        if (transcript || m_transcripts)
            book.transcriptKey = transcriptKeyOf(key);
    }

    {
        // Taken only now, so that reading the file does not hold up other changes.
        std::lock_guard lock(m_changes);
        // Saved only if the object is still there: a deletion may have removed it while its
        // metadata was read.
        const auto change = m_library.saveBook(owner, book, QDateTime::currentMSecsSinceEpoch());
        if (!change) {
            if (!book.coverKey.isEmpty())
                m_library.trashKeys({book.coverKey}); // drawn for nothing
            emptyTrashLocked();
            throw LibraryError(QStringLiteral("NotFound"),
                               QStringLiteral("There is no object %1 in the bucket.").arg(key));
        }
        publishUsage(owner, change->usedBytes);
    }
    // Called after the block above has released m_changes, because emptyTrash() takes the lock
    // itself.
    emptyTrash();
    if (m_transcripts)
        m_transcripts->itemSaved(owner, fileName);
    // The bookmark an earlier item of this name had is kept.
    return m_library.book(owner, fileName).value_or(book);
}

LibraryBook LibraryBooks::deleteBook(const QString &owner, const QString &fileName)
{
    std::optional<LibraryStore::Change> change;
    {
        std::lock_guard lock(m_changes);
        change = m_library.removeBook(owner, fileName);
        if (!change)
            throw LibraryError(QStringLiteral("NotFound"),
                               QStringLiteral("There is no item %1 in your library.").arg(fileName));
        publishUsage(owner, change->usedBytes);
    }
    if (m_transcripts)
        m_transcripts->itemRemoved(owner, fileName);
    emptyTrash();
    // Relies on removeBook() filling in previous whenever it returns a change.
    return *change->previous;
}

void LibraryBooks::recover()
{
    // Comes before the lock below, since emptyTrash() locks m_changes too.
    emptyTrash();
    std::lock_guard lock(m_changes);
    for (const auto &[owner, usedBytes] : m_library.usage()) {
        const auto user = m_users.findBySub(owner);
        // Only figures that differ are written. A user without the attribute has an empty text,
        // which differs even from "0", and owners without a user are skipped.
        if (user && user->attributes.value(kStorageUsed) != QString::number(usedBytes))
            publishUsage(owner, usedBytes);
    }
}

// Callers hold m_changes. A failure is logged and not thrown, so the library change that led here
// still succeeds.
void LibraryBooks::publishUsage(const QString &owner, qint64 usedBytes)
{
    try {
        m_users.setServerAttribute(owner, kStorageUsed, QString::number(usedBytes));
    } catch (const std::exception &e) {
        // The rows are committed; recover() copies the figure on the next start.
        logLine(QStringLiteral("cannot update %1 of %2: %3").arg(kStorageUsed, owner, QString::fromUtf8(e.what())));
    }
}

void LibraryBooks::emptyTrash()
{
    std::lock_guard lock(m_changes);
    emptyTrashLocked();
}

// For callers that already hold m_changes, such as createBook() when its object has vanished.
void LibraryBooks::emptyTrashLocked()
{
    // Each object goes only if it still has the trashed version and no item uses its key,
    // both decided in the transaction that removes it.
    for (const LibraryStore::Trashed &trashed : m_library.trash()) {
        m_objects.removeVersion(trashed.key, trashed.version,
                                [&](SqlSession &s) { return LibraryStore::takeFromTrash(s, trashed); });
    }
}
