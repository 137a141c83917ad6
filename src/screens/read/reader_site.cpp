/*
 * Answers URLs of the reader scheme through one table of live sites, keyed by random host. A site
 * enters the table when built and leaves it when destroyed, so the static resolve() and
 * servedFile() find it from the URL alone. A request path then goes one of three ways: the current
 * item under its random name, the channel script, or a file below the page's folder.
 */
#include "reader_site.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

namespace {

const QString kItemPrefix = QStringLiteral("/item/");
// The page's end of the web channel, from Qt's own resources.
const QString kChannelScript = QStringLiteral("/qwebchannel.js");

// Sites by host; the web engine asks on the user-interface thread.
QHash<QString, ReaderSite *> &sites()
{
    static QHash<QString, ReaderSite *> all;
    return all;
}

QString randomName()
{
    // Sixteen random bytes become 32 hex digits. toHex() writes lower case and QUrl lower-cases
    // hosts, so a host made here still matches its key in sites() when it comes back in a URL.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QByteArray typeOf(const QString &path)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html"},       {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},         {QStringLiteral("epub"), "application/epub+zip"},
        {QStringLiteral("pdf"), "application/pdf"},
    };
    // The last suffix decides, in either case: "Book.EPUB" gives application/epub+zip, and a
    // suffix missing from the table gives application/octet-stream.
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

} // namespace

ReaderSite::ReaderSite(ReaderPages::Kind kind, const QString &assets)
    : m_host(randomName()), m_folder(QFileInfo(ReaderPages::pagePath(kind, assets)).absolutePath())
{
    sites().insert(m_host, this);
}

ReaderSite::~ReaderSite()
{
    sites().remove(m_host);
}

QUrl ReaderSite::pageUrl() const
{
    return QUrl(QStringLiteral("%1://%2/index.html").arg(QLatin1String(ReaderScheme::kName), m_host));
}

bool ReaderSite::pageExists() const
{
    return QFileInfo(QDir(m_folder).filePath(QStringLiteral("index.html"))).isFile();
}

QUrl ReaderSite::serve(const QString &localPath)
{
    // Only one name is kept, so the previous item's URL stops resolving as soon as this is set.
    m_itemName = randomName();
    m_itemPath = localPath;
    return QUrl(QStringLiteral("%1://%2%3%4").arg(QLatin1String(ReaderScheme::kName), m_host, kItemPrefix, m_itemName));
}

std::optional<ReaderSite::Resource> ReaderSite::resolve(const QUrl &url)
{
    if (url.scheme() != QLatin1String(ReaderScheme::kName) || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const ReaderSite *site = sites().value(url.host());
    if (!site)
        return std::nullopt;
    // Decoding comes before the checks, so "%2e%2e" reaches pageFile() as ".." and is refused
    // there.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(kItemPrefix)) {
        // Until serve() is called the name is empty and a bare "/item/" would equal it, hence the
        // separate test.
        if (site->m_itemName.isEmpty() || path.mid(kItemPrefix.size()) != site->m_itemName)
            return std::nullopt;
        return Resource{site->m_itemPath, typeOf(site->m_itemPath)};
    }
    if (path == kChannelScript)
        return Resource{QStringLiteral(":/qtwebchannel/qwebchannel.js"), "text/javascript"};
    return site->pageFile(path);
}

std::optional<ReaderSite::Resource> ReaderSite::pageFile(const QString &path) const
{
    // One plain name under the page's folder: no "..", ".", empty or back-slashed parts.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || part.contains(QLatin1Char('\\')) || part.contains(QChar(0)))
            return std::nullopt;
    }
    // Canonical paths have symbolic links resolved, so a link that leads out of the folder fails
    // the prefix test. The added slash keeps a sibling such as "/a/pages-old" from passing for the
    // root "/a/pages". A missing file has an empty canonical path.
    const QString root = QFileInfo(m_folder).canonicalFilePath();
    const QFileInfo file(QDir(m_folder).filePath(parts.join(QLatin1Char('/'))));
    const QString real = file.canonicalFilePath();
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return std::nullopt;
    return Resource{real, typeOf(real)};
}

QString ReaderSite::servedFile(const QUrl &itemUrl)
{
    const ReaderSite *site = sites().value(itemUrl.host());
    if (!site || itemUrl.scheme() != QLatin1String(ReaderScheme::kName)
        || itemUrl.path() != kItemPrefix + site->m_itemName || site->m_itemName.isEmpty())
        return {};
    return site->m_itemPath;
}
