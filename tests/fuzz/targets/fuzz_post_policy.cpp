// The POST policy document of an upload form, checked by korvel-local's bucket: the form is
// signed with real credentials of its identity pool, so every policy gets past the
// signature into its expiration and conditions.
//
// Input: the policy's JSON text "\0" more form fields, one "name=value" per line.
// "{KEY}", "{TOKEN}", "{SUB}", "{DAY}", "{DATE}" and "{SOON}" (an expiration a minute
// ahead) stand for the issued credentials and the time, as in a real form.
#include "fuzz_support.h"

#include "bucket_post_policy.h"
#include "store.h"

#include <signing/sigv4.h>

#include <QDir>

namespace {

struct Fixture
{
    Store store{QDir(FuzzSupport::scratch().path()).filePath(QStringLiteral("policy.sqlite"))};
    CredentialsRegistry registry{store};
    TemporaryCredentials issued = registry.issue(QStringLiteral("eu-west-2:00000000-0000-4000-8000-000000000002"), true,
                                                 QStringLiteral("0f6a4c1e-1111-4222-8333-944445555666"));
};

Fixture &fixture()
{
    static Fixture fixture;
    return fixture;
}

QString withPlaceholders(QString text, const QDateTime &now)
{
    const TemporaryCredentials &issued = fixture().issued;
    return text.replace(QStringLiteral("{KEY}"), issued.accessKeyId)
        .replace(QStringLiteral("{TOKEN}"), issued.sessionToken)
        .replace(QStringLiteral("{SUB}"), issued.sub)
        .replace(QStringLiteral("{DAY}"), SigV4::dateStamp(now))
        .replace(QStringLiteral("{DATE}"), SigV4::amzDate(now))
        .replace(QStringLiteral("{SOON}"), now.addSecs(60).toString(Qt::ISODateWithMs));
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QString> input = FuzzSupport::pieces(data, size, 2);
    const TemporaryCredentials &issued = fixture().issued;
    const QString policy = QString::fromLatin1(withPlaceholders(input[0], now).toUtf8().toBase64());
    const QString day = SigV4::dateStamp(now);
    const QString signature =
        SigV4::signature(SigV4::signingKey(issued.secretKey, day, QStringLiteral("eu-west-2"), QStringLiteral("s3")), policy);

    BucketPostPolicy::Form form;
    form.fileName = QStringLiteral("book.epub");
    form.fields = {{QStringLiteral("key"), QStringLiteral("v1/%1/${filename}").arg(issued.sub)},
                   {QStringLiteral("x-amz-algorithm"), QStringLiteral("AWS4-HMAC-SHA256")},
                   {QStringLiteral("x-amz-credential"), QStringLiteral("%1/%2/eu-west-2/s3/aws4_request").arg(issued.accessKeyId, day)},
                   {QStringLiteral("x-amz-date"), SigV4::amzDate(now)},
                   {QStringLiteral("policy"), policy},
                   {QStringLiteral("x-amz-signature"), signature},
                   {QStringLiteral("x-amz-security-token"), issued.sessionToken}};
    for (const QString &line : withPlaceholders(input[1], now).split(u'\n', Qt::SkipEmptyParts))
        form.fields.append({line.section(u'=', 0, 0), line.section(u'=', 1)});

    const BucketPostPolicy verifier(fixture().registry, QStringLiteral("korvel-library"), QStringLiteral("eu-west-2"));
    const auto verdict = verifier.verify(form, now);
    if (const auto *grant = std::get_if<BucketPostPolicy::Grant>(&verdict)) {
        if (!grant->key.startsWith(QStringLiteral("v1/%1/").arg(issued.sub)))
            __builtin_trap(); // a grant never reaches beyond the caller's own prefix
        for (const qint64 fileSize : {qint64(0), qint64(1), grant->maxSize, grant->maxSize + 1})
            grant->checkSize(fileSize);
    }
    return 0;
}
