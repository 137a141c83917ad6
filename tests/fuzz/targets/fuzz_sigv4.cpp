// SigV4 as korvel-local verifies it: the Authorization header parsed, the query string split
// and percent-decoded, and whole requests verified by header or presigned query, in S3's
// form and in the general one, against credentials the identity pool issued.
//
// Input: "METHOD TARGET" on the first line, "Name: value" header lines, a blank line, the
// body. "{KEY}", "{TOKEN}", "{DATE}" and "{DAY}" stand for the issued access key id, its
// session token, now as X-Amz-Date and today's date stamp, so seeds can come close to
// requests that verify.
#include "fuzz_support.h"

#include "credentials_registry.h"
#include "sigv4_verifier.h"
#include "store.h"

#include <signing/aws_crypto.h>
#include <signing/sigv4.h>

#include <QDir>

namespace {

struct Fixture
{
    Store store{QDir(FuzzSupport::scratch().path()).filePath(QStringLiteral("sigv4.sqlite"))};
    CredentialsRegistry registry{store};
    TemporaryCredentials issued = registry.issue(QStringLiteral("eu-west-2:00000000-0000-4000-8000-000000000001"), true,
                                                 QStringLiteral("0f6a4c1e-1111-4222-8333-944445555666"));
};

Fixture &fixture()
{
    static Fixture fixture;
    return fixture;
}

QByteArray withPlaceholders(QByteArray text, const QDateTime &now)
{
    const TemporaryCredentials &issued = fixture().issued;
    return text.replace("{KEY}", issued.accessKeyId.toUtf8())
        .replace("{TOKEN}", issued.sessionToken.toUtf8())
        .replace("{DATE}", SigV4::amzDate(now).toUtf8())
        .replace("{DAY}", SigV4::dateStamp(now).toUtf8());
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray text = withPlaceholders(FuzzSupport::bytes(data, size), now);
    const qsizetype headEnd = text.indexOf("\n\n");
    const QList<QByteArray> lines = text.left(headEnd < 0 ? text.size() : headEnd).split('\n');
    const QByteArray requestLine = lines.value(0);
    const QByteArray target = requestLine.mid(requestLine.indexOf(' ') + 1);
    const qsizetype question = target.indexOf('?');

    SigV4Input input;
    input.method = requestLine.left(requestLine.indexOf(' '));
    const QByteArray wirePath = question < 0 ? target : target.left(question);
    input.query = SigV4Verifier::parseQuery(question < 0 ? QByteArray() : target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            input.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
    }
    input.bodyHash = AwsCrypto::sha256Hex(headEnd < 0 ? QByteArray() : text.mid(headEnd + 2));
    for (const auto &[name, value] : input.headers) {
        if (name.toLower() == "authorization")
            SigV4::parseAuthorization(value);
    }

    // As the bucket verifies: the path from the decoded key, S3's rules.
    input.path = QString::fromUtf8(SigV4Verifier::percentDecode(wirePath, false));
    SigV4Verifier(fixture().registry, QStringLiteral("eu-west-2"), QStringLiteral("s3"), true).verify(input, now);
    // As Pinpoint verifies: the path as sent, normalised.
    input.path = QString::fromLatin1(wirePath);
    SigV4Verifier(fixture().registry, QStringLiteral("us-east-1"), QStringLiteral("mobiletargeting"), false)
        .verify(input, now);
    return 0;
}
