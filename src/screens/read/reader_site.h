#pragma once

#include "reader_pages.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlScheme>
#include <optional>

// The reader pages are never loaded from file: URLs. Each reading screen gets a site of its
// own, korvel-reader://<random host>/, which serves the files of its page's folder and the
// one local file the screen has opened, under a random name; nothing else on the disk can
// be named through it, so a page policy of 'self' means that site alone.
namespace ReaderScheme {

inline constexpr char kName[] = "korvel-reader";

// Tells the web engine about the scheme: before QtWebEngineQuick::initialize(). A secure,
// host-based scheme (so 'self' is one site), readable by fetch and XMLHttpRequest of its
// own pages, and with no access to local files.
inline void registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kName).name() == kName)
        return;
    QWebEngineUrlScheme scheme(kName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace ReaderScheme

// One reader page's site. Lives as long as the screen that shows the page; requests for a
// site that is gone are refused.
class ReaderSite
{
public:
    // assets: the folder with epub-reader/ and pdf-reader/; "assets" beside the executable
    // when empty.
    explicit ReaderSite(ReaderPages::Kind kind, const QString &assets = {});
    ~ReaderSite();
    ReaderSite(const ReaderSite &) = delete;
    ReaderSite &operator=(const ReaderSite &) = delete;

    // korvel-reader://<host>/index.html
    QUrl pageUrl() const;
    // The folder whose files the site serves.
    QString pageFolder() const { return m_folder; }
    bool pageExists() const;
    // Serves this local file as the site's item, in place of the one before, under a new
    // random name; gives the URL the page reads it from.
    QUrl serve(const QString &localPath);

    // What a request for a URL of the scheme is answered with: a file (a Qt resource when
    // it starts with ":") and its content type; nothing for anything else.
    struct Resource
    {
        QString path;
        QByteArray contentType;
    };
    static std::optional<Resource> resolve(const QUrl &url);
    // The local file an item URL stands for, while it is served; empty otherwise.
    static QString servedFile(const QUrl &itemUrl);

private:
    std::optional<Resource> pageFile(const QString &path) const;

    QString m_host;
    QString m_folder;
    QString m_itemName;
    QString m_itemPath;
};
