/*
 * Keeps the list of cached objects in memory, backed by a JSON file, and keeps the cache directory
 * in step with it. load() comes first and reconciles both sides: entries need their file, and
 * files need an entry. put(), remove() and touch() change only the memory copy, so their effect on
 * the index lasts only after save(). File names are computed from keys, which lets load() check
 * each entry it reads.
 */
#include "cache_index.h"

#include "core/logging.h"
#include "core/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <filesystem>
#include <optional>

namespace {

// load() discards an index with any other number, and with it the cached files. A missing number
// reads as 0 and is refused too.
constexpr int kIndexVersion = 1;

// The names here must match those in fromJson(). JSON numbers are doubles, exact up to 2^53 (about
// 9.0e15), which leaves ample room for millisecond times of about 1.7e12.
QJsonObject toJson(const CacheEntry &entry)
{
    return {{QStringLiteral("key"), entry.key},
            {QStringLiteral("url"), entry.url},
            {QStringLiteral("file"), entry.fileName},
            {QStringLiteral("validTill"), double(entry.validTillMs)},
            {QStringLiteral("touched"), double(entry.touchedMs)},
            {QStringLiteral("length"), double(entry.length)},
            {QStringLiteral("kept"), entry.kept}};
}

// A number the index holds as a double; one no qint64 can hold (an edited index) reads as 0.
qint64 wholeNumber(const QJsonValue &value)
{
    const double number = value.toDouble();
    // The limit lies just under 2^63, about 9.22e18, because converting a larger double to qint64
    // is undefined. Missing or non-numeric values arrive as 0 already.
    return std::isfinite(number) && std::fabs(number) < 9.2e18 ? qint64(number) : 0;
}

std::optional<CacheEntry> fromJson(const QJsonObject &json)
{
    CacheEntry entry;
    entry.key = json.value(QStringLiteral("key")).toString();
    entry.url = json.value(QStringLiteral("url")).toString();
    entry.fileName = json.value(QStringLiteral("file")).toString();
    entry.validTillMs = wholeNumber(json.value(QStringLiteral("validTill")));
    entry.touchedMs = wholeNumber(json.value(QStringLiteral("touched")));
    entry.length = wholeNumber(json.value(QStringLiteral("length")));
    entry.kept = json.value(QStringLiteral("kept")).toBool();
    // Only names this cache makes are trusted, so an edited index cannot point outside.
    if (entry.key.isEmpty() || entry.fileName != CacheIndex::fileNameFor(entry.key))
        return std::nullopt;
    return entry;
}

} // namespace

CacheIndex::CacheIndex(QString indexPath, QString directory)
    : m_indexPath(std::move(indexPath)), m_directory(std::move(directory))
{
}

// "v1/u1/My_Book.EPUB" becomes 64 hex digits and ".epub". Changing this rule makes fromJson()
// refuse the existing entries, and load() then deletes their files.
QString CacheIndex::fileNameFor(const QString &key)
{
    static const QRegularExpression extension(QStringLiteral("\\.([A-Za-z0-9]{1,10})$"));
    QString name = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    // Only the part after the last slash is searched, so a dot in a folder name is not taken for
    // an extension.
    const auto match = extension.match(key.section(QLatin1Char('/'), -1));
    if (match.hasMatch())
        name += QLatin1Char('.') + match.captured(1).toLower();
    return name;
}

QString CacheIndex::filePath(const CacheEntry &entry) const
{
    return m_directory + QLatin1Char('/') + entry.fileName;
}

void CacheIndex::load()
{
    m_entries.clear();
    PrivateFiles::makeFolder(m_directory, false);
    QFile file(m_indexPath);
    if (file.exists()) {
        QJsonParseError error;
        // A file that cannot be opened is parsed as empty text, which is a parse error and so
        // takes the same path as a damaged index.
        const QJsonDocument document = QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), &error);
        const QJsonObject root = document.object();
        if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("version")).toInt() != kIndexVersion) {
            qCWarning(lcCache) << "The cache index could not be read; starting an empty cache";
        } else {
            for (const QJsonValue &value : root.value(QStringLiteral("entries")).toArray()) {
                const auto entry = fromJson(value.toObject());
                if (entry && QFile::exists(filePath(*entry)))
                    m_entries.insert(entry->key, *entry);
            }
        }
    }

    // With no usable index this set is empty and every file in the directory goes. Subfolders are
    // not touched, and hidden files are included so that none stays unnoticed.
    QSet<QString> named;
    for (const CacheEntry &entry : std::as_const(m_entries))
        named.insert(entry.fileName);
    const QStringList present = QDir(m_directory).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : present) {
        if (!named.contains(name))
            QFile::remove(m_directory + QLatin1Char('/') + name);
    }
}

bool CacheIndex::save() const
{
    QJsonArray entries;
    for (const CacheEntry &entry : m_entries)
        entries.append(toJson(entry));
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), kIndexVersion}, {QStringLiteral("entries"), entries}})
            .toJson(QJsonDocument::Compact);
    // A cache index needs no fsync: a lost write only costs downloads, never a wrong file.
    const QString temporary = m_indexPath + QStringLiteral(".new");
    QFile::remove(temporary); // a leftover keeps whatever mode it had; a new one is owner-only
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, PrivateFiles::kFile) || file.write(text) != text.size()) {
        qCWarning(lcCache) << "The cache index could not be written:" << file.errorString();
        file.remove();
        return false;
    }
    // Closing writes out what QFile still buffers, which has to happen before the file takes the
    // index's place.
    file.close();
    std::error_code error;
    // QFile::rename() refuses an existing target, while this one replaces it, so the old index
    // stays in place until the new one takes over.
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(m_indexPath.toStdU16String()), error);
    if (error) {
        qCWarning(lcCache) << "The cache index could not be replaced";
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// Null for an unknown key. The pointer leads into the hash, so use or copy it before the entries
// change.
const CacheEntry *CacheIndex::find(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? nullptr : &it.value();
}

void CacheIndex::put(CacheEntry entry)
{
    // Copied first, since the entry is moved from in the same call that needs its key. An entry
    // already under that key is replaced.
    const QString key = entry.key;
    m_entries.insert(key, std::move(entry));
}

void CacheIndex::remove(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // The file goes before the index is saved. If the program stops in between, the saved index
    // still names it, and load() drops that entry.
    QFile::remove(filePath(it.value()));
    m_entries.erase(it);
}

// An unknown key is ignored, so no entry without a file comes into being here.
void CacheIndex::touch(const QString &key, qint64 whenMs)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        it->touchedMs = whenMs;
}
