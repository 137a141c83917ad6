/*
 * Splits a decoded request path into bucket and key, then rebuilds the path to be signed from that
 * key.
 */
#include "bucket_address.h"

#include "object_store.h"
#include "sigv4_verifier.h"

#include <signing/sigv4.h>

BucketAddress BucketAddress::fromWirePath(const QByteArray &path)
{
    const QString decoded = QString::fromUtf8(SigV4Verifier::percentDecode(path, true));
    const QString bucket = QString::fromLatin1(ObjectStore::kBucket);
    BucketAddress address;
    QString rest = decoded.startsWith(u'/') ? decoded.mid(1) : decoded;
    // Requiring the slash keeps "/korvel-library2/a" a plain key; "/korvel-library" alone gives an
    // empty key and no trailing slash.
    if (rest == bucket || rest.startsWith(bucket + u'/')) {
        address.pathStyle = true;
        address.key = rest.mid(bucket.size() + 1);
        address.canonicalPath =
            u'/' + bucket + (rest.size() > bucket.size() ? SigV4::s3KeyPath(address.key) : QString());
    } else {
        address.key = rest;
        address.canonicalPath = SigV4::s3KeyPath(address.key);
    }
    return address;
}
