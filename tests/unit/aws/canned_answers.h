/*
 * Holds the response bodies that the identity service tests feed to their canned server or error
 * parser, from sign-up results and error shapes to login challenges and tokens.
 */
#pragma once

// Canned JSON answers, kept out of the test source so moc never reads them.
namespace Canned {
inline constexpr char json0[] = R"json({"UserConfirmed":false,"UserSub":"s"})json";
inline constexpr char json1[] = R"json({"UserConfirmed":true,"UserSub":"s"})json";
inline constexpr char json2[] = R"json({"UserSub":"s"})json";
inline constexpr char json3[] = R"json({"__type":"B"})json";
inline constexpr char json4[] = R"json({"__type":"com.amazon#CodeMismatchException"})json";
inline constexpr char json5[] = R"json({"code":"LimitExceededException"})json";
inline constexpr char json6[] = R"json({"message":"m"})json";
// The SRP_B text must stay in step with the login test, which replaces exactly these digits to get
// a zero value; after a change here the replacement would silently match nothing.
inline constexpr char json7[] = R"json({"ChallengeName":"PASSWORD_VERIFIER","ChallengeParameters":{"SALT":"0a1b","SRP_B":"2ab3c4d5e6f7","SECRET_BLOCK":"AAEC","USERNAME":"a@b.c","USER_ID_FOR_SRP":"a@b.c"}})json";
// Differs from a complete challenge in having no SALT.
inline constexpr char json8[] = R"json({"ChallengeName":"PASSWORD_VERIFIER","ChallengeParameters":{"SRP_B":"2a","SECRET_BLOCK":"AA","USER_ID_FOR_SRP":"a"}})json";
inline constexpr char json9[] = R"json({"ChallengeName":"SMS_MFA","ChallengeParameters":{}})json";
inline constexpr char json10[] = R"json({"AuthenticationResult":{"IdToken":"not-a-jwt","AccessToken":"x.y.z","RefreshToken":"r"}})json";
} // namespace Canned
