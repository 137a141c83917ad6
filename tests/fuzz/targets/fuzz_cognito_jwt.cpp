// Cognito's JWTs as the app reads them from a sign-in answer or its credential store: three
// Base64url parts whose middle one is a JSON object of claims. What is not such a token
// raises TokenError, never anything worse.
#include "fuzz_support.h"

#include "aws/cognito_session.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const CognitoJwt token(QString::fromUtf8(FuzzSupport::bytes(data, size)));
        token.expiration();
        token.issuedAt();
        CognitoSession session{token, token, QStringLiteral("refresh"), 0};
        session.isValid(QDateTime::currentDateTimeUtc());
        CognitoSession::driftAt(QDateTime::currentDateTimeUtc(), token, token);
    } catch (const TokenError &) {
    }
    return 0;
}
