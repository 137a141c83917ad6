/*
 * Holds two complete request bodies as raw string literals whose adjacent pieces join into one
 * line of JSON without whitespace, so member order and spelling both count when a test swaps the
 * placeholders and compares bytes.
 */
#pragma once

// The PutEvents bodies the analytics client must send, byte for byte. TOKEN, EVENT_ID and
// SESSION_ID stand for the values of the run.
namespace PinpointBodies {

// The signed-in case: User names sub-1, and Demographic stops at PlatformVersion. TOKEN stands
// twice, as the batch key and as the Address.
inline constexpr const char *windows =
    R"json({"BatchItem":{"TOKEN":{"Endpoint":{"Address":"TOKEN","Demographic":{"Locale":"en_GB","AppVersion":"1.2.3",)json"
    R"json("Platform":"windows","PlatformVersion":"10"},"ChannelType":"PUSH","User":{"UserId":"sub-1"}},)json"
    R"json("Events":{"EVENT_ID":{"AppPackageName":"com.korvel.korvel","AppVersionCode":"1.2.3","AppTitle":"korvel_app",)json"
    R"json("EventType":"delete_book","Timestamp":"2024-03-05T14:08:10.500","Session":{"Id":"SESSION_ID",)json"
    R"json("StartTimestamp":"2024-03-05T14:07:09.123"},"Attributes":{"result":"failure","error_message":"x"}}}}}})json";

// The signed-out case on a phone: Make and Model join Demographic, and the User member is left out
// entirely rather than sent empty.
inline constexpr const char *android =
    R"json({"BatchItem":{"TOKEN":{"Endpoint":{"Address":"TOKEN","Demographic":{"Locale":"de_DE","AppVersion":"1.2.3",)json"
    R"json("Platform":"android","PlatformVersion":"14","Make":"Fairphone","Model":"FP5"},"ChannelType":"PUSH"},)json"
    R"json("Events":{"EVENT_ID":{"AppPackageName":"com.korvel.korvel","AppVersionCode":"1.2.3","AppTitle":"korvel_app",)json"
    R"json("EventType":"delete_book","Timestamp":"2024-03-05T14:08:10.500","Session":{"Id":"SESSION_ID",)json"
    R"json("StartTimestamp":"2024-03-05T14:07:09.123"},"Attributes":{"result":"failure","error_message":"x"}}}}}})json";

} // namespace PinpointBodies
