#include "object_store.h"

#include "atomic_file.h"
#include "random_text.h"
#include "store.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace {

const QString kTemporaryPrefix = QStringLiteral(".upload-");
constexpr qint64 kChunk = 256 * 1024;

const QString kColumns = QStringLiteral("key, file, size, content_type, etag, created_at");

QString timestamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

ObjectStore::Upload::~Upload()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        QFile::remove(m_file.fileName());
}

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
    recover();
}

ObjectStore::~ObjectStore() = default;

QString ObjectStore::fileNameOf(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A kill can leave: temporary files (an upload in progress), a file without its row (killed
// between the rename and the commit of a new object), a row without its file (killed between
// unlinking and the commit of a removal), or a replaced file under its previous row. Files
// are only ever renamed into place complete, so the file is the truth.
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
        referenced.insert(file);
        const QDateTime created =
            QDateTime::fromString(row.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        const QDateTime modified = info.lastModified().toUTC();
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
    info.filePath = QDir(m_dir).filePath(row.value(QStringLiteral("file")).toString());
    info.created = QDateTime::fromString(row.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    return info;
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

QList<ObjectStore::Info> ObjectStore::listPrefix(const QString &prefix) const
{
    const QList<QVariantMap> rows = m_store.read([&](SqlSession &s) {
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
    if (!upload->m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        upload->m_file.setFileName(QString());
        return nullptr;
    }
    upload->m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return upload;
}

std::optional<ObjectStore::Info> ObjectStore::commit(std::unique_ptr<Upload> upload, const QString &key,
                                                     const QString &contentType)
{
    if (!upload || upload->m_failed || !upload->m_file.flush() || ::fsync(upload->m_file.handle()) != 0)
        return std::nullopt;
    upload->m_file.close();

    Info info;
    info.key = key;
    info.size = upload->m_size;
    info.contentType = contentType;
    info.etag = QStringLiteral("\"%1\"").arg(QString::fromLatin1(upload->m_md5.result().toHex()));
    const QString file = fileNameOf(key);
    info.filePath = QDir(m_dir).filePath(file);
    // Not earlier than the file's modification time: recover() relies on it.
    info.created = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    const QString temporary = upload->m_file.fileName();
    try {
        m_store.write([&](SqlSession &s) {
            s.exec(QStringLiteral("INSERT OR REPLACE INTO objects (") + kColumns +
                       QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?)"),
                   {key, file, info.size, contentType, info.etag, timestamp(info.created)});
            if (std::rename(QFile::encodeName(temporary).constData(),
                            QFile::encodeName(info.filePath).constData()) != 0)
                throw StoreError("cannot move an upload into place");
        });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvel-local: storing an object failed: %s\n", e.what());
        return std::nullopt; // the upload's destructor removes the temporary file
    }
    upload->m_file.setFileName(QString()); // renamed: nothing to clean up
    return info;
}

std::optional<ObjectStore::Info> ObjectStore::put(const QString &key, QIODevice &source,
                                                  const QString &contentType)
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
    return commit(std::move(upload), key, contentType);
}

std::optional<ObjectStore::Info> ObjectStore::putBytes(const QString &key, const QByteArray &bytes,
                                                       const QString &contentType)
{
    std::unique_ptr<Upload> upload = begin();
    if (!upload || !upload->write(bytes.constData(), bytes.size()))
        return std::nullopt;
    return commit(std::move(upload), key, contentType);
}

bool ObjectStore::remove(const QString &key)
{
    const QString path = QDir(m_dir).filePath(fileNameOf(key));
    return m_store.write([&](SqlSession &s) {
        const int removed = s.exec(QStringLiteral("DELETE FROM objects WHERE key = ?"), {key});
        if (removed > 0)
            QFile::remove(path);
        return removed > 0;
    });
}
