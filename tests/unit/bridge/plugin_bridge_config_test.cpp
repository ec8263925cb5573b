/*
 * Checks the static functions of PluginBridgeConfig that turn a JSON text, a file or a module path
 * into bridge settings or one exact error message. Tables of cases feed Parse with whole documents
 * built around a single varied part, so each row pins either the derived values or the wording of
 * a refusal. Further tests write real files for Load, covering the size bounds and the rule that a
 * failed call leaves the caller's record as it was. The last test covers the config file's place
 * relative to the module, first from given paths and then from the running program.
 */
#include "bridge/plugin_bridge_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "unit/param_names.h"

namespace vorelix::bridge {
namespace {

// An absolute folder where the tests run ("/srv/scenes" is relative on Windows).
#ifdef _WIN32
#define VORELIX_TEST_ABSOLUTE_DIR "C:/srv/scenes"
#else
// A macro rather than a constant, because the rows splice it between adjacent string literals to
// form one JSON text. Forward slashes keep it free of JSON escapes on either platform.
#define VORELIX_TEST_ABSOLUTE_DIR "/srv/scenes"
#endif

// The running test program's file.
std::filesystem::path RunningProgram() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    // The call returns the number of characters written without the terminator, so the resize cuts
    // the buffer down to the path itself.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
#else
    // The link's target is the program's full path, whatever the working directory or the way it
    // was started.
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// 64 hex digits, that is 32 bytes. The second half is in upper case, so the tests that compare the
// token also show that both cases are accepted and that the spelling is kept.
constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// Builds a complete config whose required members are valid unless an argument spoils one. The
// arguments are pasted in without escaping, which lets a row inject malformed bytes, but a quote
// or backslash in one would change the JSON. `extra` goes after the token and must bring its own
// leading comma, as in `,"sceneDataDir":null`.
std::string Document(std::string_view endpoint, std::string_view extra = {},
                     std::string_view token = kToken) {
    std::string text = R"({"schemaVersion":1,"endpoint":")";
    text += endpoint;
    text += R"(","process":"plugin","sessionToken":")";
    text += token;
    text += '"';
    text += extra;
    text += '}';
    return text;
}

// One endpoint with either the values derived from it or the refusal. When `host` is null, the
// port, `secure` and the prefix are not looked at; otherwise `error` is unused.
struct EndpointCase {
    const char* endpoint;
    const char* host;  // null: rejected with `error`
    unsigned port;
    bool secure;
    // The request target up to the token; the test appends kToken to get the full string.
    const char* targetPrefix;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the case type.
void PrintTo(const EndpointCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.endpoint, os);
}

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTest, DerivesHostPortAndTarget) {
    const EndpointCase& c = GetParam();
    PluginBridgeConfig config;
    config.port = 7;  // must survive a failed parse
    // A leftover message, so that a successful parse has to clear the string and not merely leave
    // it alone.
    std::string error = "stale";
    const bool ok = PluginBridgeConfig::Parse(Document(c.endpoint), config, error);
    if (c.host == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        // A refused endpoint must not leave a half-filled record: the 7 set above is still there,
        // even where the host was fine and only the port was wrong.
        EXPECT_EQ(config.port, 7);
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(config.endpoint, c.endpoint);
    EXPECT_EQ(config.host, c.host);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.secure, c.secure);
    EXPECT_EQ(config.requestTarget, std::string(c.targetPrefix) + kToken);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, EndpointTest,
    ::testing::Values(EndpointCase{"ws://127.0.0.1:27999/bridge", "127.0.0.1", 27999, false,
                                   "/bridge?process=plugin&sessionToken=", nullptr},
                      EndpointCase{"wss://localhost", "localhost", 443, true,
                                   "/?process=plugin&sessionToken=", nullptr},
                      EndpointCase{"ws://[::1]:9000/a?x=1", "::1", 9000, false,
                                   "/a?x=1&process=plugin&sessionToken=", nullptr},
                      EndpointCase{"ws://::1:9000/", "::1", 9000, false,
                                   "/?process=plugin&sessionToken=", nullptr},
                      EndpointCase{"ws://localhost:/", "localhost", 80, false,
                                   "/?process=plugin&sessionToken=", nullptr},
                      EndpointCase{"ws://[::1]", "::1", 80, false,
                                   "/?process=plugin&sessionToken=", nullptr},
                      EndpointCase{"ws://::1/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must be loopback-only."},
                      EndpointCase{"ws://127.0.0.2/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must be loopback-only."},
                      EndpointCase{"ws://LOCALHOST/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must be loopback-only."},
                      EndpointCase{"ws://127.0.0.1:0/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint port is invalid."},
                      EndpointCase{"ws://127.0.0.1:65536/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint port is invalid."},
                      EndpointCase{"ws://127.0.0.1:+80/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint port is invalid."},
                      EndpointCase{"ws://user@127.0.0.1/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint authority is invalid."},
                      EndpointCase{"ws:///path", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint authority is invalid."},
                      EndpointCase{"WS://127.0.0.1/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must use ws:// or wss://."},
                      EndpointCase{"http://127.0.0.1/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must use ws:// or wss://."},
                      EndpointCase{"ws:/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint must use ws:// or wss://."},
                      EndpointCase{"ws://[::1/", nullptr, 0, false, nullptr,
                                   "PluginBridge IPv6 endpoint is malformed."},
                      EndpointCase{"ws://[::1]x/", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint port is malformed."},
                      EndpointCase{"ws://127.0.0.1/a#b", nullptr, 0, false, nullptr,
                                   "PluginBridge endpoint fragments are not supported."},
                      EndpointCase{"ws://127.0.0.1/\xFF", nullptr, 0, false, nullptr,
                                   "PluginBridge request target is not valid UTF-8."}),
    [](const auto& test) { return param_names::Name(test.index, test.param.endpoint); });

// A whole document, since these rows vary which members are present as well as their values.
struct MemberCase {
    std::string text;
    const char* error;  // null: accepted
};

// The text's two ends: the members these rows vary come first or last.
void PrintTo(const MemberCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.text, os, 64);
}

class MemberTest : public ::testing::TestWithParam<MemberCase> {};

// Rows with several faults pin the order of the checks, because only the first fault is reported.
// A document with an empty endpoint and neither process nor token, for instance, must complain
// about the endpoint. Moving a check in the parser therefore changes the expected messages here.
TEST_P(MemberTest, ChecksMembersInOrder) {
    PluginBridgeConfig config;
    std::string error;
    const bool ok = PluginBridgeConfig::Parse(GetParam().text, config, error);
    if (GetParam().error == nullptr) {
        EXPECT_TRUE(ok) << error;
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, GetParam().error);
    }
}

// Passes the endpoint checks, so a row built on it is decided by its other members. Its explicit
// port 9 differs from the default 80, which the failed-load test relies on.
const std::string kEp = "ws://127.0.0.1:9/";

// The version must be a JSON number: "1" in quotes is refused, while 01 and 1.5 are accepted.
// 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits. The two bad tokens
// separate length from content: 63 digits are too few, and 63 digits plus "g" have the right
// length but a character that is not hex. In the UTF-8 row, byte C3 opens a two-byte sequence that
// 28 cannot continue.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberTest,
    ::testing::Values(
        MemberCase{
            R"({"schemaVersion":01,"endpoint":"ws://127.0.0.1/","process":"plugin","sessionToken":")" +
                std::string(kToken) + "\"}",
            nullptr},
        MemberCase{
            R"({"schemaVersion":1.5,"endpoint":"ws://127.0.0.1/","process":"plugin","sessionToken":")" +
                std::string(kToken) + "\"}",
            nullptr},
        MemberCase{R"({"schemaVersion":"1","endpoint":"ws://127.0.0.1/"})",
                   "PluginBridge config schemaVersion is unsupported."},
        MemberCase{R"({"schemaVersion":-1})", "PluginBridge config schemaVersion is unsupported."},
        MemberCase{R"({"schemaVersion":2})", "PluginBridge config schemaVersion is unsupported."},
        MemberCase{R"({"schemaVersion":4294967297})",
                   "PluginBridge config schemaVersion is unsupported."},
        MemberCase{R"({"endpoint":"ws://127.0.0.1/"})",
                   "PluginBridge config schemaVersion is unsupported."},
        MemberCase{R"({"schemaVersion":1,"endpoint":""})",
                   "PluginBridge config endpoint is missing."},
        MemberCase{R"({"schemaVersion":1,"endpoint":5})",
                   "PluginBridge config endpoint is missing."},
        MemberCase{R"({"schemaVersion":1,"endpoint":"ws://x","process":"Plugin"})",
                   "PluginBridge config process must be 'plugin'."},
        // The endpoint is checked only after every member.
        MemberCase{Document("ws://x", "", std::string(63, 'a')),
                   "PluginBridge config sessionToken must be a 32-byte hex token."},
        MemberCase{Document("ws://x", "", std::string(63, 'a') + "g"),
                   "PluginBridge config sessionToken must be a 32-byte hex token."},
        MemberCase{Document(kEp, R"(,"sceneDataDir":null)"), nullptr},
        MemberCase{Document(kEp, R"(,"sceneDataDir":"relative/dir")"),
                   "PluginBridge sceneDataDir must be an absolute path."},
        MemberCase{Document(kEp, R"(,"sceneDataDir":"")"),
                   "PluginBridge sceneDataDir must be an absolute path."},
        MemberCase{Document(kEp, R"(,"sceneDataDir":5)"),
                   "PluginBridge sceneDataDir must be a string or null."},
        MemberCase{Document(kEp, ",\"sceneDataDir\":\"/scenes/\xC3\x28\""),
                   "PluginBridge sceneDataDir is not valid UTF-8."},
        MemberCase{Document("ws://x", R"(,"sceneDataDir":")" VORELIX_TEST_ABSOLUTE_DIR R"(")"),
                   "PluginBridge endpoint must be loopback-only."}),
    // Named for the outcome: many texts share their first members.
    [](const auto& test) {
        std::string_view outcome = test.param.error == nullptr ? "accepted" : test.param.error;
        // The order matters, as "config " only comes to the front once "PluginBridge " is gone:
        // "PluginBridge config endpoint is missing." ends as "endpoint is missing.".
        for (const std::string_view prefix : {"PluginBridge ", "config "}) {
            if (outcome.starts_with(prefix)) {
                outcome.remove_prefix(prefix.size());
            }
        }
        return param_names::Name(test.index, outcome);
    });

// Parses twice into the same record, first with the optional members and then without them.
TEST(PluginBridgeConfigTest, ReadsSwitchesAndSceneDirectory) {
    PluginBridgeConfig config;
    std::string error;
    ASSERT_TRUE(PluginBridgeConfig::Parse(
        Document(kEp, R"(,"developerDiagnostics":"true","sceneEditorEnabled":true,)"
                      R"("sceneEditorProjectToolsEnabled":null,"compatibilityAudit":true,)"
                      R"("sceneDataDir":")" VORELIX_TEST_ABSOLUTE_DIR R"(")"),
        config, error))
        << error;
    EXPECT_FALSE(config.developerDiagnostics);  // a string is not a switch
    EXPECT_TRUE(config.sceneEditorEnabled);
    // Null counts as not set and leaves the switch off without an error.
    EXPECT_FALSE(config.sceneEditorProjectToolsEnabled);
    EXPECT_TRUE(config.compatibilityAudit);
    EXPECT_EQ(config.sceneDataDir, std::filesystem::path(VORELIX_TEST_ABSOLUTE_DIR));
    EXPECT_EQ(config.schemaVersion, 1u);
    EXPECT_EQ(config.process, "plugin");
    EXPECT_EQ(config.sessionToken, kToken);

    // The record still holds the folder and the switches from the first parse. Members absent from
    // the new document must fall back to their defaults, so a reload cannot inherit old settings.
    ASSERT_TRUE(PluginBridgeConfig::Parse(Document(kEp), config, error));
    EXPECT_TRUE(config.sceneDataDir.empty());
    EXPECT_FALSE(config.sceneEditorEnabled);
}

// Gives each test an empty folder of its own and removes it afterwards.
class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test name
        // does so for tests within one program.
        dir_ = std::filesystem::temp_directory_path() /
               ("vorelix-bridge-config-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind when it ended
        // before its TearDown.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reuses one file name, so each call replaces the text of the call before it.
    std::filesystem::path Write(const std::string& text) {
        const auto path = dir_ / "vorelix-bridge.json";
        // Binary mode keeps the byte count equal to the string's size, which the size limits
        // depend on. The temporary stream closes at the end of this statement, so the text is on
        // file before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ConfigFileTest, SizeBoundsAndFileErrors) {
    std::string padded = Document(kEp);
    // The spaces go in just before the closing brace, where JSON allows them, so the document
    // stays valid and its size alone decides the outcome.
    padded.insert(padded.size() - 1, std::string(65536 - padded.size(), ' '));
    ASSERT_EQ(padded.size(), 65536u);

    struct Case {
        std::string text;
        const char* error;
    };
    // The limit is inclusive: 65536 bytes load, 65537 do not. An empty file gets the same message
    // as one that is too large.
    const Case cases[] = {
        {padded, nullptr},
        {padded + " ", "PluginBridge config is empty or exceeds 64 KiB."},
        {"", "PluginBridge config is empty or exceeds 64 KiB."},
    };
    for (const Case& c : cases) {
        PluginBridgeConfig config;
        std::string error;
        const bool ok = PluginBridgeConfig::Load(Write(c.text), config, error);
        // Prints the size and not the text, which can be 64 KiB long.
        EXPECT_EQ(ok, c.error == nullptr) << c.text.size();
        EXPECT_EQ(error, c.error ? c.error : "") << c.text.size();
    }

    PluginBridgeConfig config;
    std::string error;
    EXPECT_FALSE(PluginBridgeConfig::Load(dir_ / "missing.json", config, error));
    // Only the start is compared, leaving the detail after the colon open.
    EXPECT_TRUE(error.starts_with("PluginBridge config cannot be inspected: ")) << error;
}

// The second file is well-formed and fails on its host alone, after the other members have been
// read. Had any of it reached the record, the endpoint would differ and the port would be 80
// instead of 9.
TEST_F(ConfigFileTest, FailedLoadLeavesRecordUntouched) {
    PluginBridgeConfig config;
    std::string error;
    ASSERT_TRUE(PluginBridgeConfig::Load(Write(Document(kEp)), config, error)) << error;
    EXPECT_FALSE(PluginBridgeConfig::Load(Write(Document("ws://example.com/")), config, error));
    EXPECT_EQ(config.endpoint, kEp);
    EXPECT_EQ(config.port, 9);
}

// Takes the parent three times, the first step dropping the file name, and appends
// config/vorelix-bridge.json. From /opt/game/addons/vorelix/bin/linux64/vorelix_mm.so the steps
// lead to linux64, bin and vorelix themselves: .../bin/linux64, .../bin, then .../vorelix.
TEST(PluginBridgeConfigLocateTest, ThreeFoldersUpThenConfig) {
    struct Case {
        std::string module;
        const char* path;  // null: refused with `error`
        const char* error;
    };
    // Repeated slashes count as one separator, and the parent of the root is the root, so a module
    // lying too high still ends at /config. A relative path is refused as a bad layout. The last
    // row is a slash plus 32767 letters, 32768 characters in all, and is refused like an empty
    // path.
    const Case cases[] = {
        {"/opt/game/addons/vorelix/bin/linux64/vorelix_mm.so",
         "/opt/game/addons/vorelix/config/vorelix-bridge.json", nullptr},
        {"/root/a//b///vorelix_mm.so", "/root/config/vorelix-bridge.json", nullptr},
        {"/a/b/vorelix_mm.so", "/config/vorelix-bridge.json", nullptr},
        {"/vorelix_mm.so", "/config/vorelix-bridge.json", nullptr},
        {"bin/vorelix_mm.so", nullptr, "PluginBridge DLL layout is invalid."},
        {"", nullptr, "PluginBridge DLL path cannot be resolved."},
        {"/" + std::string(32767, 'a'), nullptr, "PluginBridge DLL path cannot be resolved."},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto path = PluginBridgeConfig::ConfigFileForModule(c.module, error);
        if (c.path != nullptr) {
            EXPECT_EQ(path, std::filesystem::path(c.path)) << c.module;
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_TRUE(path.empty()) << c.module;
            // Shortened because one of the refused paths is 32768 characters long.
            EXPECT_EQ(error, c.error) << c.module.substr(0, 40);
        }
    }

    // This code is linked into the test program, which the loader knows by its file.
    std::string error;
    const auto located = PluginBridgeConfig::LocateConfigFile(error);
    const auto exe = RunningProgram();
    // Applies the same three steps to the program's own path, so the expected value holds wherever
    // the build puts the test program.
    EXPECT_EQ(located,
              exe.parent_path().parent_path().parent_path() / "config" / "vorelix-bridge.json")
        << error;
}

}  // namespace
}  // namespace vorelix::bridge
