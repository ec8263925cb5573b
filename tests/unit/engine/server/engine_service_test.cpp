/*
 * Runs EngineService against a FakeEngine and checks its refusals, its error sentences and the
 * values it leaves behind. Most tests follow one path: put variables or flags into the fake, call
 * the service, then compare the return value with what the fake stored or counted. The counters
 * matter as much as the results, because they show that a refused call stopped before it reached
 * an interface. The service holds the address of the interface table, so a test can change the
 * table after Bind and the next call sees the change. The final test needs no fixture and calls a
 * recipient filter by slot number.
 */
#include "engine/server/engine_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "engine/server/console_registration.h"
#include "engine/server/single_recipient_filter.h"
#include "os/thread.h"
#include "unit/engine/server/fake_engine.h"

namespace vorelix::engine {
namespace {

using sdk::ConVarType;
using sdk::ConVarValue;
using testing::FakeEngine;

// The member order matters: fake is declared first and so destroyed last, after the table and the
// service that point into it.
class EngineServiceTest : public ::testing::Test {
  protected:
    // The table is filled before it is bound and before its console interface is published, so the
    // published pointer is already the fake's.
    EngineServiceTest() {
        fake.Fill(interfaces);
        service.Bind(&interfaces, os::CurrentThreadId());
        PublishConsoleCvar(interfaces.Get(EngineInterfaceId::kCvar));
    }
    // The destructor body runs before the members are destroyed, so the published console pointer
    // is withdrawn while the fake still exists.
    ~EngineServiceTest() override { PublishConsoleCvar(nullptr); }

    FakeEngine fake;
    EngineInterfaces interfaces;
    EngineService service;
};

ConVarValue Int32(std::int32_t v) {
    ConVarValue value{};
    value.asInt32 = v;
    return value;
}
ConVarValue Float32(float v) {
    ConVarValue value{};
    value.asFloat32 = v;
    return value;
}
// The cast only satisfies the field's type. AddVar makes a separate copy for each user slot, so
// the literal is neither written to nor released.
ConVarValue Text(const char* v) {
    ConVarValue value{};
    value.asString.text = const_cast<char*>(v);  // copied by the fake
    return value;
}

// Each case starts from a working service and breaks one thing, then expects every call to give
// its refusal value: false, an empty string, an invalid timing or nullopt.
TEST_F(EngineServiceTest, RefusesUnlessReadyOnTheGameThread) {
    // The variable exists, so the nullopt and false answers below cannot be explained by a missing
    // name.
    fake.AddVar("sv_cheats", ConVarType::kInt32, Int32(1));
    struct Case {
        const char* what;
        void (*arrange)(EngineService&, EngineInterfaces&);
        // What IsReady must answer. Readiness does not cover the thread: the two cases with a
        // wrong or zero thread id are ready, yet their calls are still refused.
        bool ready;
    };
    const Case cases[] = {
        {"unbound", [](EngineService& s, EngineInterfaces&) { s.Reset(); }, false},
        {"other thread",
         [](EngineService& s, EngineInterfaces& i) { s.Bind(&i, os::CurrentThreadId() + 1); },
         true},
        {"no game thread", [](EngineService& s, EngineInterfaces& i) { s.Bind(&i, 0); }, true},
        {"required interface missing",
         [](EngineService&, EngineInterfaces& i) {
             // This happens after Bind, so readiness has to be judged from the table as it stands
             // now and not from a result remembered at Bind.
             i.Set(EngineInterfaceId::kServerGameClients, nullptr);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineInterfaces table;
        fake.Fill(table);
        EngineService refused;
        // Binding correctly first means that the case's arrange step is the only reason for a
        // refusal.
        refused.Bind(&table, os::CurrentThreadId());
        c.arrange(refused, table);
        EXPECT_EQ(refused.IsReady(), c.ready);

        std::string error;
        EXPECT_FALSE(refused.ExecuteCommand("status", error));
        EXPECT_EQ(error, "Engine commands require a ready game-thread EngineService.");
        EXPECT_EQ(refused.GetMapName(), "");
        EXPECT_FALSE(refused.GetServerTiming().valid);
        EXPECT_EQ(refused.GetConVarString("sv_cheats"), std::nullopt);
        EXPECT_FALSE(refused.SetConVarInt("sv_cheats", 0));
        EXPECT_FALSE(refused.SetConVarFloat("sv_cheats", 0.0f));
        EXPECT_FALSE(refused.SetConVarString("sv_cheats", "0"));
        // With the network interfaces present, the decal refusal can only come from the readiness
        // and thread check, which the sentence below confirms.
        fake.FillNetwork(table);
        EXPECT_FALSE(refused.SendDecalCleanup(1, error));
        EXPECT_EQ(error, "Decal cleanup requires a ready game-thread EngineService.");
    }
    // Checked once after all the cases, so a single call that leaked through in any of them would
    // show here.
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_EQ(fake.cvarLookups, 0) << "a refused call leaves the engine untouched";
    EXPECT_EQ(fake.messageLookups, 0);
}

TEST_F(EngineServiceTest, ExecuteCommandChecksLengthAndLineBreaks) {
    // The longest accepted command. The limit counts the caller's text only: 1024 characters pass
    // and reach the engine as 1025 with the added newline, while 1025 characters are refused.
    const std::string longest(1024, 'a');
    struct Case {
        std::string command;
        bool sent;
    };
    const Case cases[] = {
        {"mp_restartgame 1", true}, {longest, true},     {longest + "a", false}, {"", false},
        {"status\n", false},        {"say a\rb", false},
    };
    for (const Case& c : cases) {
        // The fake is shared by all the cases, so the record is emptied to let each case expect
        // exactly one command or none.
        fake.commands.clear();
        // Starts with old text to show that a successful call clears the error instead of leaving
        // it as it was.
        std::string error = "stale";
        EXPECT_EQ(service.ExecuteCommand(c.command, error), c.sent) << c.command.size();
        if (c.sent) {
            EXPECT_EQ(error, "");
            ASSERT_EQ(fake.commands.size(), 1u);
            // The service ends the command with a newline itself, so the caller's text must not
            // bring its own line breaks.
            EXPECT_EQ(fake.commands[0], c.command + "\n");
        } else {
            EXPECT_EQ(error, "Engine command is empty, too long, or contains a newline.");
            EXPECT_TRUE(fake.commands.empty());
        }
    }
}

// The steps build on each other: each change to the fake stays in force for the checks after it.
TEST_F(EngineServiceTest, MapNameAndTiming) {
    EXPECT_EQ(service.GetMapName(), "de_dust2");
    ServerTiming timing = service.GetServerTiming();
    EXPECT_TRUE(timing.valid);
    EXPECT_EQ(timing.tick, 128);
    EXPECT_FLOAT_EQ(timing.time, 2.0f);
    // The tick length is derived from the two readings: 2.0 seconds over 128 ticks is 0.015625, or
    // 1/64.
    EXPECT_FLOAT_EQ(timing.secondsPerTick, 1.0f / 64.0f);

    // At tick 0 there is nothing to divide by. The timing still counts as valid, but the tick
    // length is reported as 0.
    fake.tick = 0;
    timing = service.GetServerTiming();
    EXPECT_TRUE(timing.valid);
    EXPECT_EQ(timing.secondsPerTick, 0.0f);

    // Without globals the timing is invalid, although the tick and time could still be asked for.
    fake.hasGlobals = false;
    EXPECT_FALSE(service.GetServerTiming().valid);
    // A null name from the engine becomes an empty string.
    fake.mapName = nullptr;
    EXPECT_EQ(service.GetMapName(), "");
    fake.hasGameServer = false;
    // The name is set again so that the empty answer below can only come from the missing game
    // server.
    fake.mapName = "de_mirage";
    EXPECT_EQ(service.GetMapName(), "");
    EXPECT_FALSE(service.GetServerTiming().valid);
}

TEST_F(EngineServiceTest, ReadsConVarsAsText) {
    ConVarValue flag{};
    flag.asBool = true;
    fake.AddVar("text_mixed", ConVarType::kString, Text("12abc"));
    fake.AddVar("text_spaced", ConVarType::kString, Text(" 12"));
    fake.AddVar("text_signed", ConVarType::kString, Text("-7"));
    fake.AddVar("text_huge", ConVarType::kString, Text("99999999999"));
    fake.AddVar("text_empty", ConVarType::kString, Text(""));
    fake.AddVar("sv_gravity", ConVarType::kFloat32, Float32(800.5f));
    fake.AddVar("mp_maxrounds", ConVarType::kInt32, Int32(30));
    fake.AddVar("sv_cheats", ConVarType::kBool, flag);
    fake.AddVar("broken", ConVarType::kInvalid);
    // AddVar returns the live data, so the flag can be set afterwards. The value 1 is readable in
    // itself, which leaves the flag as the reason for the nullopt.
    fake.AddVar("placeholder", ConVarType::kInt32, Int32(1)).flags = sdk::kConVarFlagPlaceholder;

    struct Case {
        const char* name;
        std::optional<std::string> text;
        // Numbers must use up the whole text and fit the type. Leading space is accepted, so " 12"
        // gives 12, but "12abc" gives nothing.
        std::optional<std::int32_t> number;
        std::optional<float> real;
    };
    // The number columns follow the text column: "800.5" is no integer and "true" is no number at
    // all. "99999999999" is beyond the 32-bit range, so it has no integer, yet it reads as a
    // float.
    const Case cases[] = {
        {"text_mixed", "12abc", std::nullopt, std::nullopt},
        {"text_spaced", " 12", 12, 12.0f},
        {"text_signed", "-7", -7, -7.0f},
        {"text_huge", "99999999999", std::nullopt, 99999999999.0f},
        {"text_empty", "", std::nullopt, std::nullopt},
        {"sv_gravity", "800.5", std::nullopt, 800.5f},
        {"mp_maxrounds", "30", 30, 30.0f},
        {"sv_cheats", "true", std::nullopt, std::nullopt},
        {"broken", std::nullopt, std::nullopt, std::nullopt},
        {"placeholder", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.GetConVarString(c.name), c.text);
        EXPECT_EQ(service.GetConVarInt(c.name), c.number);
        EXPECT_EQ(service.GetConVarFloat(c.name), c.real);
    }
}

TEST_F(EngineServiceTest, SetConVarIntConvertsByType) {
    // These references stay valid while more variables are added, because the fake keeps its
    // variables in a deque and only appends.
    sdk::ConVarData& real = fake.AddVar("sv_gravity", ConVarType::kFloat32, Float32(800));
    sdk::ConVarData& whole = fake.AddVar("mp_maxrounds", ConVarType::kInt32, Int32(30));
    sdk::ConVarData& flag = fake.AddVar("sv_cheats", ConVarType::kBool);
    sdk::ConVarData& small = fake.AddVar("sv_short", ConVarType::kUInt16);
    sdk::ConVarData& text = fake.AddVar("hostname", ConVarType::kString, Text("x"));
    ConVarValue red{};
    // One byte is set and the rest are zero, so a write to the colour would show in the four-byte
    // comparison below.
    red.asColor[0] = 255;
    sdk::ConVarData& colour = fake.AddVar("cl_color", ConVarType::kColor, red);

    EXPECT_TRUE(service.SetConVarInt("sv_gravity", 7));
    EXPECT_EQ(real.values[0].asFloat32, 7.0f);
    EXPECT_EQ(real.values[1].asFloat32, 7.0f) << "every user slot";
    EXPECT_TRUE(service.SetConVarInt("mp_maxrounds", -3));
    EXPECT_EQ(whole.values[1].asInt32, -3);
    // Any value but zero turns a flag on; 2 is used to show that it need not be 1.
    EXPECT_TRUE(service.SetConVarInt("sv_cheats", 2));
    EXPECT_TRUE(flag.values[0].asBool);
    // An integer is cut to the low 16 bits: 65537 is 65536 + 1, so 1 remains. SetConVarFloat
    // differs, holding the value to the range instead.
    EXPECT_TRUE(service.SetConVarInt("sv_short", 65537));
    EXPECT_EQ(small.values[0].asUInt16, 1);
    EXPECT_TRUE(service.SetConVarInt("hostname", 42));
    EXPECT_STREQ(text.values[1].asString.text, "42");
    EXPECT_TRUE(service.SetConVarInt("cl_color", 5)) << "found valid, so true";
    EXPECT_EQ(std::memcmp(colour.values[0].asColor, red.asColor, 4), 0);
    // False means that no usable variable was found, unlike the colour above, which was found but
    // not changed.
    EXPECT_FALSE(service.SetConVarInt("missing", 1));
    EXPECT_FALSE(service.SetConVarInt("", 1));
}

// The largest float reaches every type: text in its shortest form, whole numbers held to their
// range instead of overflowing, a colour left alone.
TEST_F(EngineServiceTest, SetConVarFloatConvertsByType) {
    constexpr float kMax = std::numeric_limits<float>::max();
    sdk::ConVarData& real = fake.AddVar("sv_drop_time", ConVarType::kFloat32, Float32(15));
    sdk::ConVarData& wide = fake.AddVar("sv_wide", ConVarType::kFloat64);
    sdk::ConVarData& whole = fake.AddVar("mp_maxrounds", ConVarType::kInt32, Int32(30));
    sdk::ConVarData& small = fake.AddVar("sv_short", ConVarType::kUInt16);
    sdk::ConVarData& big = fake.AddVar("sv_big", ConVarType::kInt64);
    sdk::ConVarData& flag = fake.AddVar("sv_cheats", ConVarType::kBool);
    sdk::ConVarData& text = fake.AddVar("hostname", ConVarType::kString, Text("x"));
    ConVarValue red{};
    red.asColor[0] = 255;
    sdk::ConVarData& colour = fake.AddVar("cl_color", ConVarType::kColor, red);

    // Every type answers true, the colour included, since the result tells whether the variable
    // was found and not whether it changed.
    for (const char* name : {"sv_drop_time", "sv_wide", "mp_maxrounds", "sv_short", "sv_big",
                             "sv_cheats", "hostname", "cl_color"}) {
        EXPECT_TRUE(service.SetConVarFloat(name, kMax)) << name;
    }
    EXPECT_EQ(real.values[0].asFloat32, kMax);
    EXPECT_EQ(real.values[1].asFloat32, kMax) << "every user slot";
    // A double holds every float exactly, so no tolerance is needed.
    EXPECT_EQ(wide.values[0].asFloat64, static_cast<double>(kMax));
    EXPECT_EQ(whole.values[0].asInt32, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(small.values[1].asUInt16, 65535);
    EXPECT_EQ(big.values[0].asInt64, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(flag.values[0].asBool);
    // The shortest digits that still give back the same float, which is what lets the read below
    // compare for equality.
    EXPECT_STREQ(text.values[0].asString.text, "3.4028235e+38");
    EXPECT_STREQ(text.values[1].asString.text, "3.4028235e+38");
    EXPECT_EQ(service.GetConVarFloat("hostname"), kMax) << "the text reads back exactly";
    EXPECT_EQ(std::memcmp(colour.values[0].asColor, red.asColor, 4), 0);

    struct Case {
        float value;
        std::int32_t whole;
        std::uint16_t small;
    };
    // Fractions are cut toward zero, then the value is held to the range. So -2.9 gives -2 as an
    // int32 but 0 as a uint16, and 70000 fits the int32 but stops at 65535 in the uint16.
    const Case cases[] = {
        {-kMax, std::numeric_limits<std::int32_t>::min(), 0},
        {-2.9f, -2, 0},
        {2.9f, 2, 2},
        {70000.0f, 70000, 65535},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::max(), 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(service.SetConVarFloat("mp_maxrounds", c.value));
        EXPECT_TRUE(service.SetConVarFloat("sv_short", c.value));
        EXPECT_EQ(whole.values[0].asInt32, c.whole);
        EXPECT_EQ(small.values[0].asUInt16, c.small);
    }
    // NaN has no nearest whole number, so nothing is written. The maximum expected below was left
    // by the infinity case, so this check must follow the loop.
    EXPECT_TRUE(service.SetConVarFloat("mp_maxrounds", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(whole.values[0].asInt32, std::numeric_limits<std::int32_t>::max()) << "left alone";
    // The flag is still true from the largest float, so this shows a real change to false.
    EXPECT_TRUE(service.SetConVarFloat("sv_cheats", 0.0f));
    EXPECT_FALSE(flag.values[0].asBool);

    EXPECT_FALSE(service.SetConVarFloat("missing", 1.0f));
    EXPECT_FALSE(service.SetConVarFloat("", 1.0f));
}

TEST_F(EngineServiceTest, SetConVarStringChecksItsTextFirst) {
    sdk::ConVarData& whole = fake.AddVar("mp_maxrounds", ConVarType::kInt32, Int32(30));
    sdk::ConVarData& text = fake.AddVar("hostname", ConVarType::kString, Text("old"));
    // The count before the refusals, so the comparison below covers just those four calls.
    const int lookups = fake.cvarLookups;
    EXPECT_FALSE(service.SetConVarString(std::string(129, 'n'), "1"));
    EXPECT_FALSE(service.SetConVarString("", "1"));
    EXPECT_FALSE(service.SetConVarString("hostname", "a\nb"));
    // One character over the limit; the 1024 characters below are accepted.
    EXPECT_FALSE(service.SetConVarString("hostname", std::string(1025, 'v')));
    EXPECT_EQ(fake.cvarLookups, lookups) << "refused without touching the engine";

    EXPECT_TRUE(service.SetConVarString("hostname", std::string(1024, 'v')));
    // An empty value is allowed, although an empty name is not.
    EXPECT_TRUE(service.SetConVarString("hostname", ""));
    EXPECT_STREQ(text.values[0].asString.text, "");
    EXPECT_STREQ(text.values[1].asString.text, "");
    EXPECT_TRUE(service.SetConVarString("mp_maxrounds", "12"));
    EXPECT_EQ(whole.values[0].asInt32, 12);
    EXPECT_EQ(whole.values[1].asInt32, 12);
    // Text that is not wholly a number is refused and the old 12 stays in place, so a failed set
    // does not leave a partial result.
    EXPECT_FALSE(service.SetConVarString("mp_maxrounds", "12abc")) << "the setter's answer";
    EXPECT_EQ(whole.values[0].asInt32, 12);
    EXPECT_FALSE(service.SetConVarString("missing", "1"));
}

// What can be refused without a message: the slot first, then the optional interfaces. The
// messages themselves are exercised on the simulated engine.
TEST_F(EngineServiceTest, DecalCleanupChecksSlotBeforeInterfaces) {
    const std::string range = "Decal cleanup target slot is outside the supported range.";
    const std::string unavailable = "Decal cleanup network interfaces are unavailable.";
    struct Case {
        const char* what;
        std::uint32_t slot;
        bool messages;
        bool events;
        std::string error;
    };
    // Slots 0 to 63 are valid. Slot 64 gives the range sentence with and without the interfaces,
    // which shows that the slot is checked first.
    const Case cases[] = {
        {"slot 64 without interfaces", 64, false, false, range},
        {"slot 64 with interfaces", 64, true, true, range},
        {"no INetworkMessages", 0, false, true, unavailable},
        {"no IGameEventSystem", 63, true, false, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back what the previous case removed, so each case lacks only what its flags say.
        fake.FillNetwork(interfaces);
        if (!c.messages) {
            interfaces.Set(EngineInterfaceId::kNetworkMessages, nullptr);
        }
        if (!c.events) {
            interfaces.Set(EngineInterfaceId::kGameEventSystem, nullptr);
        }
        std::string error = "stale";
        EXPECT_FALSE(service.SendDecalCleanup(c.slot, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(fake.messageLookups, 0) << "no interface looked at";

    fake.FillNetwork(interfaces);
    std::string error;
    // Slot 63 with both interfaces passes every early check and reaches the look-up, which finds
    // nothing in the fake.
    EXPECT_FALSE(service.SendDecalCleanup(63, error));
    EXPECT_EQ(error, "Decal cleanup descriptor is unavailable: CMsgClearWorldDecalsEvent");
    // An exception from the engine must not leave the service; it becomes false with a sentence of
    // its own.
    fake.messageLookupThrows = true;
    EXPECT_FALSE(service.SendDecalCleanup(63, error));
    EXPECT_EQ(error, "Decal cleanup message posting raised an exception.");
    // One look-up for each of the two calls above. The fake counts before it throws, so the
    // failing one is included.
    EXPECT_EQ(fake.messageLookups, 2);
}

// Calls go through the table by slot number, as the engine makes them, so a function placed in the
// wrong slot would fail here.
TEST(SingleRecipientFilter, AnswersTheEngineThroughItsSlots) {
    SingleRecipientFilter filter(5);
    void* object = filter.AsEngineFilter();
    namespace slot = sdk::recipient_filter_slot;
    EXPECT_TRUE(sdk::CallVirtual<bool>(object, slot::kIsReliable));
    EXPECT_FALSE(sdk::CallVirtual<bool>(object, slot::kIsInitMessage));
    // The recipients are a 64-bit mask with one bit per player slot, so slot 5 gives 1 << 5, which
    // is 32.
    EXPECT_EQ(*sdk::CallVirtual<const std::uint64_t*>(object, slot::kGetRecipients),
              std::uint64_t{1} << 5);
    EXPECT_EQ(sdk::CallVirtual<std::int32_t>(object, slot::kPredictedPlayerSlot), -1);
    // Slot 64 has no bit in a 64-bit mask, and shifting by 64 is undefined in C++, so the mask
    // must stay empty.
    EXPECT_EQ(SingleRecipientFilter(64).Recipients(), 0u);
}

}  // namespace
}  // namespace vorelix::engine
