// Cognito's JWTs as the app reads them from a sign-in answer or its credential store: three
// Base64url parts whose middle one is a JSON object of claims. What is not such a token
// raises TokenError, never anything worse. Each input is tried as a whole token, and as the
// claims of one (so the claims' JSON is reached without the fuzzer having to encode it).
#include "fuzz_support.h"

#include "aws/cognito_session.h"

namespace {

void read(const QString &text)
{
    try {
        const CognitoJwt token(text);
        token.expiration();
        token.issuedAt();
        const CognitoSession session{token, token, QStringLiteral("refresh"), 0};
        session.isValid(QDateTime::currentDateTimeUtc());
        CognitoSession::driftAt(QDateTime::currentDateTimeUtc(), token, token);
    } catch (const TokenError &) {
    }
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    read(QString::fromUtf8(input));
    const auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    read(QString::fromLatin1("eyJhbGciOiJSUzI1NiJ9." + input.toBase64(base64url) + ".c2ln"));
    return 0;
}
