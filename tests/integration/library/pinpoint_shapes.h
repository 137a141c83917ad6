/*
 * Holds the expected analytics bodies as templates, one per kind of device. A test replaces the
 * capitalised words with the values of its run and compares the result byte for byte, so key order
 * and the absence of spaces matter.
 */
#pragma once

// The PutEvents bodies korvel-local must have received, with the run's values in capitals.
namespace PinpointShapes {

// Adjacent literals join into a single line without breaks. TOKEN occurs twice, as the batch key
// and as the address.
inline constexpr const char *desktop =
    R"json({"BatchItem":{"TOKEN":{"Endpoint":{"Address":"TOKEN","Demographic":{"Locale":"LOCALE","AppVersion":"0.1.0",)json"
    R"json("Platform":"windows","PlatformVersion":"OS_VERSION"},"ChannelType":"PUSH"},)json"
    R"json("Events":{"EVENT_ID":{"AppPackageName":"com.korvel.korvel","AppVersionCode":"0.1.0","AppTitle":"korvel_app",)json"
    R"json("EventType":"screen_view","Timestamp":"TIMESTAMP","Session":{"Id":"SESSION_ID",)json"
    R"json("StartTimestamp":"START"},"Attributes":{"screen_name":"library"}}}}}})json";

// Differs from the desktop body in its platform and in the added Make and Model.
inline constexpr const char *android =
    R"json({"BatchItem":{"TOKEN":{"Endpoint":{"Address":"TOKEN","Demographic":{"Locale":"LOCALE","AppVersion":"0.1.0",)json"
    R"json("Platform":"android","PlatformVersion":"OS_VERSION","Make":"MAKE","Model":"MODEL"},"ChannelType":"PUSH"},)json"
    R"json("Events":{"EVENT_ID":{"AppPackageName":"com.korvel.korvel","AppVersionCode":"0.1.0","AppTitle":"korvel_app",)json"
    R"json("EventType":"screen_view","Timestamp":"TIMESTAMP","Session":{"Id":"SESSION_ID",)json"
    R"json("StartTimestamp":"START"},"Attributes":{"screen_name":"library"}}}}}})json";

} // namespace PinpointShapes
