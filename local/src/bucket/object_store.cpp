/*
 * Keeps objects as table rows that point at content files, and orders each change so that the row
 * decides which file counts. put() and putBytes() take the same path as a streamed upload: begin()
 * opens a temporary file, Upload::write() fills it while hashing and counting, and commit() syncs
 * it, renames it and then points the row at it in a transaction. The replaced file is deleted only
 * afterwards, and removeVersion() follows the same order. What a kill leaves between those steps
 * is settled by recover(), which the constructor runs once the table exists.
 */
#include "object_store.h"

#include "atomic_file.h"
#include "random_text.h"
#include "store.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// recover() deletes every file that starts with this, so a version's name must not; those start
// with a hex digit.
const QString kTemporaryPrefix = QStringLiteral(".upload-");
constexpr qint64 kChunk = 256 * 1024;

// infoFromRow() reads these by name, but commit() binds its seven values in this order; change
// both together.
const QString kColumns = QStringLiteral("key, file, size, content_type, etag, created_at, metadata");

// User metadata as a JSON object in the row; empty maps are stored as NULL.
QVariant metadataColumn(const QMap<QString, QString> &metadata)
{
    if (metadata.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    QJsonObject object;
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// NULL, from an empty map or a row older than the column, reads back as an empty map.
QMap<QString, QString> metadataOf(const QVariant &column)
{
    QMap<QString, QString> metadata;
    if (column.isNull())
        return metadata;
    const QJsonObject object = QJsonDocument::fromJson(column.toString().toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        metadata.insert(it.key(), it.value().toString());
    return metadata;
}

// Milliseconds matter because recover() compares this with the file's modification time. Cut to
// whole seconds, a row made at 5.700 s would read 5.000 s, and its file written at 5.650 s would
// look newer than the row.
QString timestamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// An empty file name means there is nothing left to remove: begin() clears it when the open
// failed, and commit() once the file has been renamed.
ObjectStore::Upload::~Upload()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        QFile::remove(m_file.fileName());
}

// Failure is sticky: after a short write the content may have a gap, so later pieces are refused
// and commit() rejects the upload. Hash and size advance only after a full write, so they describe
// the same bytes.
bool ObjectStore::Upload::write(const char *data, qint64 length)
{
    if (m_failed)
        return false;
    if (m_file.write(data, length) != length) {
        m_failed = true;
        return false;
    }
    m_md5.addData(QByteArrayView(data, length));
    m_size += length;
    return true;
}

ObjectStore::ObjectStore(Store &store, const QString &dataDir)
    : m_store(store), m_dir(QDir(dataDir).filePath(QStringLiteral("objects")))
{
    AtomicFile::ensurePrivateDirectory(m_dir);
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS objects ("
                       " key TEXT PRIMARY KEY,"
                       " file TEXT NOT NULL,"
                       " size INTEGER NOT NULL,"
                       " content_type TEXT NOT NULL,"
                       " etag TEXT NOT NULL,"
                       " created_at TEXT NOT NULL)"),
    });
    // Data directories of servers before user metadata.
    m_store.write([](SqlSession &s) {
        // SQLite has no IF NOT EXISTS for a column, so the table's columns are looked up first.
        // Existing rows get NULL.
        if (!s.row(QStringLiteral("SELECT 1 FROM pragma_table_info('objects') WHERE name = 'metadata'")))
            s.exec(QStringLiteral("ALTER TABLE objects ADD COLUMN metadata TEXT"));
    });
    // Last, because it needs the directory and the full table, and no Upload of this store can
    // exist yet whose temporary file it would delete.
    recover();
}

ObjectStore::~ObjectStore() = default;

QString ObjectStore::fileNameOf(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A kill can leave: temporary files (an upload in progress), a version file no row names
// (killed between its rename and the commit, or between a commit and the removal of the
// version it replaced), and, from servers that renamed new content over the old file, a
// row without its file or a file written after its row. Files are only ever renamed into
// place complete, so the file is the truth.
void ObjectStore::recover()
{
    const QDir dir(m_dir);
    for (const QString &name : dir.entryList({kTemporaryPrefix + u'*'}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));

    const QList<QVariantMap> rows = m_store.read([](SqlSession &s) {
        return s.rows(QStringLiteral("SELECT key, file, created_at FROM objects"));
    });
    QSet<QString> referenced;
    for (const QVariantMap &row : rows) {
        const QString key = row.value(QStringLiteral("key")).toString();
        const QString file = row.value(QStringLiteral("file")).toString();
        const QFileInfo info(dir.filePath(file));
        if (!info.exists()) {
            m_store.write([&](SqlSession &s) {
                s.exec(QStringLiteral("DELETE FROM objects WHERE key = ?"), {key});
            });
            continue;
        }
        // Noted before the checks below, so a file that cannot be read for hashing is still kept
        // by the last loop.
        referenced.insert(file);
        const QDateTime created =
            QDateTime::fromString(row.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        const QDateTime modified = info.lastModified().toUTC();
        // Equal times count as in step. The repair below stores the modification time as
        // created_at, so the next start finds them equal and does not hash the file again.
        if (created.isValid() && modified.toMSecsSinceEpoch() <= created.toMSecsSinceEpoch())
            continue;
        // Written after its row: describe the content that is there.
        QFile content(info.filePath());
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!content.open(QIODevice::ReadOnly) || !md5.addData(&content))
            continue;
        m_store.write([&](SqlSession &s) {
            s.exec(QStringLiteral("UPDATE objects SET size = ?, etag = ?, created_at = ? WHERE key = ?"),
                   {info.size(), QStringLiteral("\"%1\"").arg(QString::fromLatin1(md5.result().toHex())),
                    timestamp(modified), key});
        });
    }
    // Any file that no row names goes. This must come after the loop above has collected the names
    // still in use.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!referenced.contains(name))
            QFile::remove(dir.filePath(name));
    }
}

ObjectStore::Info ObjectStore::infoFromRow(const QVariantMap &row) const
{
    Info info;
    info.key = row.value(QStringLiteral("key")).toString();
    info.size = row.value(QStringLiteral("size")).toLongLong();
    info.contentType = row.value(QStringLiteral("content_type")).toString();
    info.etag = row.value(QStringLiteral("etag")).toString();
    info.version = row.value(QStringLiteral("file")).toString();
    info.filePath = QDir(m_dir).filePath(info.version);
    info.created = QDateTime::fromString(row.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    info.metadata = metadataOf(row.value(QStringLiteral("metadata")));
    return info;
}

void ObjectStore::removeFile(const QString &version) const
{
    if (!version.isEmpty())
        QFile::remove(QDir(m_dir).filePath(version));
}

std::optional<ObjectStore::Info> ObjectStore::find(const QString &key) const
{
    const auto row = m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM objects WHERE key = ?"), {key});
    });
    if (!row)
        return std::nullopt;
    return infoFromRow(*row);
}

std::optional<ObjectStore::OpenObject> ObjectStore::open(const QString &key) const
{
    // The row is read and its file opened on the store's thread, where no change commits in
    // between and a replaced version's file is removed only after its change committed.
    return m_store.read([&](SqlSession &s) -> std::optional<OpenObject> {
        const auto row = s.row(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM objects WHERE key = ?"), {key});
        if (!row)
            return std::nullopt;
        OpenObject object{infoFromRow(*row), -1};
        // An open descriptor keeps the content readable after the file is unlinked, and O_CLOEXEC
        // keeps it out of programs started by exec.
        object.fd = ::open(QFile::encodeName(object.info.filePath).constData(), O_RDONLY | O_CLOEXEC);
        if (object.fd < 0)
            return std::nullopt;
        return object;
    });
}

// Reads through the caller's session instead of m_store, so the answer belongs to the caller's
// transaction.
std::optional<ObjectStore::Stored> ObjectStore::storedIn(SqlSession &s, const QString &key)
{
    const auto row = s.row(QStringLiteral("SELECT file, size, metadata FROM objects WHERE key = ?"), {key});
    if (!row)
        return std::nullopt;
    return Stored{row->value(QStringLiteral("file")).toString(), row->value(QStringLiteral("size")).toLongLong(),
                  metadataOf(row->value(QStringLiteral("metadata")))};
}

QList<ObjectStore::Info> ObjectStore::listPrefix(const QString &prefix) const
{
    const QList<QVariantMap> rows = m_store.read([&](SqlSession &s) {
        // substr compares the prefix literally, where LIKE would treat % and _ as wildcards:
        // "a_b/" finds "a_b/x" but not "aXb/x".
        return s.rows(QStringLiteral("SELECT ") + kColumns +
                          QStringLiteral(" FROM objects WHERE substr(key, 1, length(?)) = ? ORDER BY key"),
                      {prefix, prefix});
    });
    QList<Info> out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(infoFromRow(row));
    return out;
}

std::unique_ptr<ObjectStore::Upload> ObjectStore::begin() const
{
    std::unique_ptr<Upload> upload(new Upload);
    upload->m_file.setFileName(QDir(m_dir).filePath(kTemporaryPrefix + RandomText::hex(12)));
    // NewOnly fails if the name is taken. The name is cleared then, or the destructor would delete
    // a file this upload did not create.
    if (!upload->m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        upload->m_file.setFileName(QString());
        return nullptr;
    }
    upload->m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return upload;
}

// Takes ownership of the upload, so an early return destroys it and, until the rename, removes its
// temporary file. The row is the switch: before the transaction commits readers get the old
// version, after it the new one.
std::optional<ObjectStore::Info> ObjectStore::commit(std::unique_ptr<Upload> upload, const QString &key,
                                                     const QString &contentType, const PutOptions &options)
{
    // flush() hands Qt's buffer to the system and fsync() forces it to disk, before any row can
    // name the content. An upload with a failed write is turned away here.
    if (!upload || upload->m_failed || !upload->m_file.flush() || ::fsync(upload->m_file.handle()) != 0)
        return std::nullopt;
    upload->m_file.close();

    Info info;
    info.key = key;
    info.size = upload->m_size;
    info.contentType = contentType;
    info.etag = QStringLiteral("\"%1\"").arg(QString::fromLatin1(upload->m_md5.result().toHex()));
    info.metadata = options.metadata;
    // Not earlier than the file's modification time: recover() relies on it.
    info.created = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    info.version = fileNameOf(key) + u'.' + RandomText::hex(8);
    info.filePath = QDir(m_dir).filePath(info.version);
    // A new version file replaces nothing: until the row points at it, the object is what
    // it was, and a failed commit leaves it so.
    if (std::rename(QFile::encodeName(upload->m_file.fileName()).constData(),
                    QFile::encodeName(info.filePath).constData()) != 0) {
        std::fprintf(stderr, "korvel-local: storing an object failed: cannot move an upload into place\n");
        return std::nullopt; // the upload's destructor removes the temporary file
    }
    upload->m_file.setFileName(QString());
    QString previous;
    bool stored = false;
    try {
        stored = m_store.write([&](SqlSession &s) {
            if (options.condition && !options.condition(s))
                return false;
            // Looked up in the same transaction as the insert, so it is the very version that the
            // insert replaces.
            if (const auto old = storedIn(s, key))
                previous = old->version;
            s.exec(QStringLiteral("INSERT OR REPLACE INTO objects (") + kColumns +
                       QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {key, info.version, info.size, contentType, info.etag, timestamp(info.created),
                    metadataColumn(options.metadata)});
            return true;
        });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvel-local: storing an object failed: %s\n", e.what());
    }
    // Covers a refusing condition and a thrown store error alike: the new file has no row, so it
    // goes and the previous one stays.
    if (!stored) {
        removeFile(info.version);
        return std::nullopt;
    }
    // Should both names be equal, the file is the one just stored and must stay. For a new key
    // previous is empty and removeFile() does nothing.
    if (previous != info.version)
        removeFile(previous);
    return info;
}

// Copies in pieces of at most kChunk, so memory use does not grow with the object. A read error or
// failed write returns early, and the upload's destructor discards what was written.
std::optional<ObjectStore::Info> ObjectStore::put(const QString &key, QIODevice &source,
                                                  const QString &contentType, const PutOptions &options)
{
    std::unique_ptr<Upload> upload = begin();
    if (!upload)
        return std::nullopt;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    // Bounded by the source's length: every turn consumes at least one byte or stops.
    while (true) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (!upload->write(buffer.constData(), read))
            return std::nullopt;
    }
    return commit(std::move(upload), key, contentType, options);
}

std::optional<ObjectStore::Info> ObjectStore::putBytes(const QString &key, const QByteArray &bytes,
                                                       const QString &contentType, const PutOptions &options)
{
    std::unique_ptr<Upload> upload = begin();
    if (!upload || !upload->write(bytes.constData(), bytes.size()))
        return std::nullopt;
    return commit(std::move(upload), key, contentType, options);
}

void ObjectStore::setAbsentNotes(AbsentNotes notes)
{
    std::lock_guard lock(m_notesLock);
    m_absentNotes = std::move(notes);
}

std::optional<ObjectStore::AbsentNote> ObjectStore::absentNote(const QString &key) const
{
    AbsentNotes notes;
    {
        // Only the copy is made under the lock. The callback runs outside it, so it may be slow or
        // call setAbsentNotes() without blocking on this mutex.
        std::lock_guard lock(m_notesLock);
        notes = m_absentNotes;
    }
    return notes ? notes(key) : std::nullopt;
}

bool ObjectStore::remove(const QString &key)
{
    return removeVersion(key, QString(), [](SqlSession &) { return true; });
}

bool ObjectStore::removeVersion(const QString &key, const QString &version,
                                const std::function<bool(SqlSession &)> &mayRemove)
{
    const QString removed = m_store.write([&](SqlSession &s) -> QString {
        const auto stored = storedIn(s, key);
        // Called on its own line: inside the condition below, a missing row would short-circuit
        // past it.
        const bool allowed = mayRemove(s);
        if (!stored || !allowed || (!version.isEmpty() && stored->version != version))
            return {};
        s.exec(QStringLiteral("DELETE FROM objects WHERE key = ?"), {key});
        return stored->version;
    });
    // The file goes once the row is gone for good; a kill in between leaves a file no row
    // names, which the next start removes.
    removeFile(removed);
    return !removed.isEmpty();
}
