#pragma once

#include <QByteArray>
#include <QString>

// Where a request to the bucket listener points. The bucket is served at the listener's root
// (the app's virtual-hosted form, "/KEY") and path-style ("/korvel-library/KEY").
//
// As S3 reads object paths, "+" stands for a space and "%2B" for a plus; the canonical path
// that SigV4 signs is recomputed from the decoded key, each segment encoded with "%20" for a
// space.
struct BucketAddress
{
    bool pathStyle = false;
    QString key;           // decoded; empty when the request names the bucket itself
    QString canonicalPath; // "/KEY" or "/korvel-library/KEY", encoded once

    static BucketAddress fromWirePath(const QByteArray &path);
    // The key's owner prefix a user's credentials may reach: "v1/<sub>/".
    static QString userPrefix(const QString &sub) { return QStringLiteral("v1/") + sub + u'/'; }
};
