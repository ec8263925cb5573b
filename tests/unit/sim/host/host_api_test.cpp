// The simulated host API as the plug-in reaches it: by slot number, in the game convention.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/metamod.h"
#include "sim/host/host_api.h"

namespace vorelix::sim::host {
namespace {

// The slot of a virtual member function, from its Itanium C++ ABI pointer representation
// (1 + the byte offset of its entry in the virtual table).
template <class MemberFunction>
std::size_t DeclaredSlot(MemberFunction function) {
    struct Raw {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(MemberFunction) == sizeof(Raw));
    Raw raw;
    std::memcpy(&raw, &function, sizeof raw);
    EXPECT_EQ(raw.pointer & 1U, 1U) << "not a virtual function";
    return (raw.pointer - 1) / sizeof(void*);
}

TEST(HostApiLayout, DeclarationMatchesTheSlotNumbers) {
    const struct {
        std::size_t slot;
        std::size_t declared;
        const char* name;
    } rows[] = {
        {sdk::kSmmEngineFactory, DeclaredSlot(&sdk::ISmmAPI::GetEngineFactory), "GetEngineFactory"},
        {sdk::kSmmServerFactory, DeclaredSlot(&sdk::ISmmAPI::GetServerFactory), "GetServerFactory"},
        {sdk::kSmmConsolePrint, DeclaredSlot(&sdk::ISmmAPI::ConPrintf), "ConPrintf"},
        {sdk::kSmmAddListener, DeclaredSlot(&sdk::ISmmAPI::AddListener), "AddListener"},
        {sdk::kSmmMetaFactory, DeclaredSlot(&sdk::ISmmAPI::MetaFactory), "MetaFactory"},
        {sdk::kSmmInterfaceMatch, DeclaredSlot(&sdk::ISmmAPI::InterfaceMatch), "InterfaceMatch"},
        {sdk::kSmmFormat, DeclaredSlot(&sdk::ISmmAPI::Format), "Format"},
        {sdk::kSmmReportConVar, DeclaredSlot(&sdk::ISmmAPI::ReportConVar), "ReportConVar"},
        {sdk::kSmmReportConCommand, DeclaredSlot(&sdk::ISmmAPI::ReportConCommand),
         "ReportConCommand"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.declared, row.slot) << row.name;
    }
}

// Every behaviour below is reached through sdk::VirtualSlot with the slot's function type, as
// the plug-in reaches it, so a host that answers a slot with the wrong function fails here.
class HostApiTest : public ::testing::Test {
  protected:
    template <class Fn>
    Fn Slot(std::size_t slot) {
        return sdk::VirtualSlot<Fn>(&api_, slot);
    }

    // Formats through slot 28 and through slot 9 and compares both with snprintf.
    template <class... Args>
    void ExpectLikeSnprintf(const char* format, Args... args) {
        char expected[512];
        std::snprintf(expected, sizeof expected, format, args...);

        char formatted[512];
        std::memset(formatted, 'x', sizeof formatted);
        const std::size_t length = Slot<sdk::SmmFormat>(sdk::kSmmFormat)(
            &api_, formatted, sizeof formatted, format, args...);
        EXPECT_STREQ(formatted, expected) << format;
        EXPECT_EQ(length, std::strlen(expected)) << format;

        api_.ClearConsole();
        Slot<sdk::SmmConsolePrint>(sdk::kSmmConsolePrint)(&api_, format, args...);
        EXPECT_EQ(api_.PendingConsoleText(), expected) << format;
    }

    HostApi api_;
};

TEST_F(HostApiTest, FormatsLikeSnprintf) {
    int object = 0;
    ExpectLikeSnprintf("plain text, no conversion", 0);
    ExpectLikeSnprintf("100%% sure %d", 1);
    ExpectLikeSnprintf("%d %i %u", 42, -7, 3000000000U);
    ExpectLikeSnprintf("[%5d|%-5d|%05d|%+d|% d|%.3d]", 12, 12, -12, 12, 12, 7);
    ExpectLikeSnprintf("%hhd %hhu %hd %hu", 300, 300, 70000, -1);
    ExpectLikeSnprintf("%ld %lu %lld %llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
    ExpectLikeSnprintf("%zu %zd %jd %ju %td", SIZE_MAX, static_cast<std::ptrdiff_t>(-5), INTMAX_MIN,
                       UINTMAX_MAX, static_cast<std::ptrdiff_t>(-9));
    ExpectLikeSnprintf("%x %X %#x %o %#o %#llX", 255U, 255U, 255U, 8U, 8U, 0xabcdefULL);
    ExpectLikeSnprintf("%c%c%-3c|", 'o', 'k', '!');
    ExpectLikeSnprintf("[%s|%10s|%-10s|%.3s|%.0s]", "a", "right", "left", "truncate", "gone");
    ExpectLikeSnprintf("[%*d|%-*d|%*d|%.*f|%*.*e]", 6, 1, 6, 2, -6, 3, 2, 3.14159, 12, 3, 2.5e10);
    ExpectLikeSnprintf("%p %p", static_cast<void*>(&object), static_cast<void*>(nullptr));
    ExpectLikeSnprintf("%f %F %e %E %g %G %a", 1.5, -2.25, 12345.678, 1e-300, 0.0001, 1e20, 1.0);
    ExpectLikeSnprintf("%lf %.0f %10.4f %-10.2e| %f %f", 2.5, 0.5, M_PI, -M_PI, INFINITY, NAN);
    // Doubles and integers mixed across the register and stack parts of the argument list.
    ExpectLikeSnprintf("%f %d %s %f %lld %g %c %u %e", 1.5, 2, "three", 4.25, 5LL, 6.5, '7', 8U,
                       9.75);
}

TEST_F(HostApiTest, StopsAtAConversionItCannotReadSafely) {
    // Nothing after such a conversion is read: the rest of the format stands as written.
    const struct {
        const char* format;
        const char* expected;
    } rows[] = {
        {"%d %n %d", "1 %n %d"}, {"%d %ls %d", "1 %ls %d"}, {"%d %Lf %d", "1 %Lf %d"},
        {"%d %y %d", "1 %y %d"}, {"%d %lp %d", "1 %lp %d"}, {"%d %hf %d", "1 %hf %d"},
        {"%d %", "1 %"},
    };
    for (const auto& row : rows) {
        char buffer[64];
        const std::size_t length =
            Slot<sdk::SmmFormat>(sdk::kSmmFormat)(&api_, buffer, sizeof buffer, row.format, 1, 2);
        EXPECT_STREQ(buffer, row.expected) << row.format;
        EXPECT_EQ(length, std::strlen(row.expected)) << row.format;
    }

    char buffer[32];
    Slot<sdk::SmmFormat>(sdk::kSmmFormat)(&api_, buffer, sizeof buffer, "[%s]",
                                          static_cast<const char*>(nullptr));
    EXPECT_STREQ(buffer, "[(null)]");
}

TEST_F(HostApiTest, FormatIsBoundedAndTerminated) {
    const struct {
        std::size_t maxLength;
        const char* expected;
        std::size_t written;
    } rows[] = {
        {1, "", 0}, {4, "abc", 3}, {7, "abc-12", 6}, {8, "abc-123", 7}, {64, "abc-123", 7},
    };
    for (const auto& row : rows) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t written = Slot<sdk::SmmFormat>(sdk::kSmmFormat)(
            &api_, buffer, row.maxLength, "%s-%d", "abc", 123);
        EXPECT_EQ(written, row.written) << row.maxLength;
        EXPECT_STREQ(buffer, row.expected) << row.maxLength;
        EXPECT_EQ(buffer[row.maxLength], '#') << "wrote past max length " << row.maxLength;
    }

    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Slot<sdk::SmmFormat>(sdk::kSmmFormat)(&api_, untouched, 0, "%s", "abc"), 0u);
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(Slot<sdk::SmmFormat>(sdk::kSmmFormat)(&api_, nullptr, 16, "%s", "abc"), 0u);
}

TEST_F(HostApiTest, ConsoleIsCapturedLineByLine) {
    std::vector<std::string> observed;
    api_.SetConsoleObserver([&](std::string_view line) { observed.emplace_back(line); });
    const auto print = Slot<sdk::SmmConsolePrint>(sdk::kSmmConsolePrint);
    print(&api_, "first %d\nsec", 1);
    print(&api_, "ond\n\nthird");
    EXPECT_EQ(api_.ConsoleLines(), (std::vector<std::string>{"first 1", "second", ""}));
    EXPECT_EQ(observed, api_.ConsoleLines());
    EXPECT_EQ(api_.PendingConsoleText(), "third");
}

VORELIX_GAME_CALL void* AnswerEverything(const char*, int* return_code) {
    static int answer = 42;
    if (return_code != nullptr) {
        *return_code = sdk::kInterfaceOk;
    }
    return &answer;
}

VORELIX_GAME_CALL void* AnswerNothing(const char*, int* return_code) {
    if (return_code != nullptr) {
        *return_code = sdk::kInterfaceFailed;
    }
    return nullptr;
}

TEST_F(HostApiTest, FactoriesAnswerFromTheirOwnTable) {
    int engine_object = 0;
    int server_object = 0;
    api_.SetEngineInterface("VEngineCvar007", &engine_object);
    api_.SetServerInterface("Source2Server001", &server_object);
    const auto engine = Slot<sdk::SmmFactoryGetter>(sdk::kSmmEngineFactory)(&api_, true);
    const auto server = Slot<sdk::SmmFactoryGetter>(sdk::kSmmServerFactory)(&api_, true);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(server, nullptr);

    const struct {
        sdk::CreateInterfaceFn factory;
        const char* name;
        void* expected;
    } rows[] = {
        {engine, "VEngineCvar007", &engine_object},   {engine, "Source2Server001", nullptr},
        {server, "Source2Server001", &server_object}, {server, "VEngineCvar007", nullptr},
        {engine, "VEngineCvar00", nullptr},           {engine, nullptr, nullptr},
    };
    const auto match = Slot<sdk::SmmInterfaceMatch>(sdk::kSmmInterfaceMatch);
    for (const auto& row : rows) {
        const char* label = row.name != nullptr ? row.name : "null";
        int return_code = -1;
        EXPECT_EQ(row.factory(row.name, &return_code), row.expected) << label;
        EXPECT_EQ(return_code, row.expected != nullptr ? 0 : 1) << label;
        EXPECT_EQ(match(&api_, row.factory, row.name, -1), row.expected) << label;
    }
    EXPECT_EQ(match(&api_, nullptr, "VEngineCvar007", -1), nullptr);
    EXPECT_NE(match(&api_, &AnswerEverything, "anything", 0), nullptr);
    EXPECT_EQ(match(&api_, &AnswerNothing, "anything", 0), nullptr);

    // The factories have no context: they follow the host that is live.
    {
        HostApi inner;
        EXPECT_EQ(engine("VEngineCvar007", nullptr), nullptr);
    }
    EXPECT_EQ(engine("VEngineCvar007", nullptr), &engine_object);
}

TEST_F(HostApiTest, MetaFactoryAnswersOnlySourceHook) {
    const auto meta = Slot<sdk::SmmMetaFactory>(sdk::kSmmMetaFactory);
    int return_code = -1;
    sdk::PluginId owner = -1;
    EXPECT_EQ(meta(&api_, "ISourceHook", &return_code, &owner), api_.SourceHook());
    EXPECT_NE(api_.SourceHook(), nullptr);
    EXPECT_EQ(return_code, 0);
    EXPECT_EQ(owner, 0);
    for (const char* name :
         {"ISourceHook002", "isourcehook", "", static_cast<const char*>(nullptr)}) {
        return_code = -1;
        EXPECT_EQ(meta(&api_, name, &return_code, nullptr), nullptr);
        EXPECT_EQ(return_code, 1);
    }
}

TEST_F(HostApiTest, RecordsListenersAndRegistrations) {
    auto* plugin = reinterpret_cast<sdk::ISmmPlugin*>(std::uintptr_t{0x1000});
    auto* other = reinterpret_cast<sdk::ISmmPlugin*>(std::uintptr_t{0x2000});
    auto* listener = reinterpret_cast<sdk::IMetamodListener*>(std::uintptr_t{0x1008});
    const auto add = Slot<sdk::SmmAddListener>(sdk::kSmmAddListener);
    EXPECT_TRUE(add(&api_, plugin, listener));
    EXPECT_TRUE(add(&api_, other, listener));
    EXPECT_FALSE(add(&api_, plugin, nullptr));
    ASSERT_EQ(api_.Listeners().size(), 2u);
    api_.RemoveListeners(plugin);
    ASSERT_EQ(api_.Listeners().size(), 1u);
    EXPECT_EQ(api_.Listeners().front().plugin, other);

    int variable = 0;
    int command = 0;
    EXPECT_TRUE(Slot<sdk::SmmReportRegistration>(sdk::kSmmReportConVar)(&api_, plugin, &variable));
    EXPECT_TRUE(
        Slot<sdk::SmmReportRegistration>(sdk::kSmmReportConCommand)(&api_, plugin, &command));
    EXPECT_EQ(api_.ReportedConVars(), std::vector<void*>{&variable});
    EXPECT_EQ(api_.ReportedConCommands(), std::vector<void*>{&command});
}

}  // namespace
}  // namespace vorelix::sim::host
