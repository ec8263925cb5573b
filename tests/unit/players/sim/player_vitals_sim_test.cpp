// The PlayerService's vitals and state fields on the simulated server's own players (a human and
// a bot, joined, on CT and alive): health, armour and helmet, crouch, money, move type and
// collision group; which fields each write notifies, the refusals that write nothing, and the
// failing steps that keep what was written before them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_entity_actions.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;

// The objects a player's fields live in.
enum class Holder : std::uint8_t {
    // The controller and pawn addresses are stored in Joined. The other holders are worked out
    // from those two each time Object is called.
    kController,
    kPawn,
    // Reached through a pointer on the pawn, as the movement services are. A change in either is
    // notified on the pawn.
    kItemServices,
    kMovementServices,
    // Reached through a pointer on the controller, so its changes are notified on the controller.
    kMoneyServices,
    kBot,
    kCollision,  // the pawn's embedded collision property
    // Embedded in the collision property, so it is found by adding a second offset, not by
    // following a pointer.
    kCollisionAttribute,
};

// One joined player in the forms the tests need: identity and ref name the same slot and session
// for the service's calls, and the two pointers give direct access to memory. The pointers belong
// to the engine that was running at the join, so after a restart Join has to fill them again.
struct Joined {
    PlayerIdentity identity;
    PlayerRef ref;
    void* controller = nullptr;
    void* pawn = nullptr;
};

// A field by where it lives.
struct FieldAt {
    Holder holder;
    // The class that declares the field, which can be a base of the object's own class: the pawn's
    // health is listed under CBaseEntity. Offsets and sizes are looked up by this name.
    const char* className;
    const char* fieldName;
};

// Joins one human and one bot, and turns a FieldAt into an address, a value or an expected
// notification, so the tests can state their expectations as tables of fields.
class PlayerVitalsSimTest : public PlayerServiceSimTest {
  protected:
    void SetUp() override {
        // The base class has to start the simulation first, since Join needs a running engine.
        PlayerServiceSimTest::SetUp();
        Join();
    }

    // The human in human_ and the bot in bot_, each with a session, on CT and alive.
    void Join() {
        human_ = JoinOne("alice", false);
        bot_ = JoinOne("bot", true);
        // Cleared after both joins, so that a test starts with empty logs and counts only its own
        // calls.
        engine_->NetworkState().Clear();
        engine_->EntityActions().ClearCalls();
    }

    Joined JoinOne(const std::string& name, bool bot) {
        const auto [slot, session] = JoinSpawned(name, bot);
        const sim::server::SimPlayerEntities entities = engine_->Server().Players().Entities(slot);
        Joined joined;
        // The middle member stays -1 and the service still accepts the identity, so the slot and
        // session are enough to find the player.
        joined.identity = {slot, -1, session};
        joined.ref = {slot, session};
        joined.controller = Memory(entities.controller);
        joined.pawn = Memory(entities.pawn);
        return joined;
    }

    // Finds the object that holds a field. The pointers are read from memory on each call, so the
    // result follows any change made to them and can be null. The collision holders are embedded,
    // so their addresses are computed from the pawn's.
    void* Object(const Joined& player, Holder holder) {
        switch (holder) {
            case Holder::kController:
                return player.controller;
            case Holder::kPawn:
                return player.pawn;
            case Holder::kItemServices:
                return Read<void*>(player.pawn, "CBasePlayerPawn", "m_pItemServices");
            case Holder::kMovementServices:
                return Read<void*>(player.pawn, "CBasePlayerPawn", "m_pMovementServices");
            case Holder::kMoneyServices:
                return Read<void*>(player.controller, "CCSPlayerController",
                                   "m_pInGameMoneyServices");
            case Holder::kBot:
                return Read<void*>(player.pawn, "CCSPlayerPawn", "m_pBot");
            case Holder::kCollision:
                return static_cast<std::uint8_t*>(player.pawn) +
                       Offset("CBaseModelEntity", "m_Collision");
            case Holder::kCollisionAttribute:
                // Starts from the collision property's address, so the two embedded offsets add
                // up: pawn, plus m_Collision, plus m_collisionAttribute.
                return static_cast<std::uint8_t*>(Object(player, Holder::kCollision)) +
                       Offset("CCollisionProperty", "m_collisionAttribute");
        }
        // Each listed holder returns inside the switch, so this line is reached only by a value
        // outside the enumeration.
        return nullptr;
    }

    // The field's value, widened; a float field ("m_fl...") by its value.
    double Value(const Joined& player, const FieldAt& field) {
        const void* object = Object(player, field.holder);
        const sim::engine::SchemaFieldRow* row = table_.FindField(field.className, field.fieldName);
        if (object == nullptr || row == nullptr) {
            // ADD_FAILURE records the failure without leaving the function, which is needed here
            // because a fatal assertion cannot be used where a value is returned.
            ADD_FAILURE() << field.className << "::" << field.fieldName << " is not there";
            return -1;
        }
        // Tested before the size, because a float and a 32-bit integer are both four bytes wide
        // and only the name tells them apart.
        if (std::string_view(field.fieldName).starts_with("m_fl")) {
            return Read<float>(object, field.className, field.fieldName);
        }
        if (row->size == 1) {
            return Read<std::uint8_t>(object, field.className, field.fieldName);
        }
        // Whatever is neither a float nor one byte wide is read as 32 bits, so a field of another
        // width needs its own branch. A double holds every 32-bit integer exactly, so the
        // comparisons stay exact.
        return Read<std::int32_t>(object, field.className, field.fieldName);
    }

    // A notification as the game hears it: the object it reached (the chain entity for a
    // services object's field) and the field's offset in its own class.
    using Note = std::pair<const void*, std::int32_t>;

    // Keeps the order of the calls and takes only the first offset of each. A call with no offsets
    // becomes -1 and so still shows up as an entry.
    std::vector<Note> Heard() {
        std::vector<Note> notes;
        for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
            notes.emplace_back(call.object, call.fieldOffsets.empty() ? -1 : call.fieldOffsets[0]);
        }
        return notes;
    }

    // Services objects notify through the entity that holds them.
    Note NoteOf(const Joined& player, const FieldAt& field) {
        const void* object = Object(player, field.holder);
        if (field.holder == Holder::kItemServices || field.holder == Holder::kMovementServices) {
            object = player.pawn;
        } else if (field.holder == Holder::kMoneyServices) {
            object = player.controller;
        }
        return {object, Offset(field.className, field.fieldName)};
    }

    // Every byte of the player's objects, to show that a refusal wrote nothing.
    std::vector<std::uint8_t> Snapshot(const Joined& player) {
        // The collision property and its attribute are embedded in the pawn, so copying the pawn
        // covers them. Each services pointer must be set, since its object is copied without a
        // null check.
        std::vector<std::uint8_t> bytes;
        const auto add = [&](const void* object, std::string_view class_name) {
            const auto* begin = static_cast<const std::uint8_t*>(object);
            // The size comes from the schema table for the most derived class, so fields inherited
            // from its bases are included.
            bytes.insert(bytes.end(), begin, begin + table_.FindClass(class_name)->size);
        };
        add(player.controller, "CCSPlayerController");
        add(player.pawn, "CCSPlayerPawn");
        add(Object(player, Holder::kItemServices), "CCSPlayer_ItemServices");
        add(Object(player, Holder::kMovementServices), "CCSPlayer_MovementServices");
        add(Object(player, Holder::kMoneyServices), "CCSPlayerController_InGameMoneyServices");
        return bytes;
    }

    std::size_t CollisionRulesCalls(const void* entity) {
        std::size_t count = 0;
        for (const sim::server::EntityAction& action : engine_->EntityActions().Calls()) {
            // The comparison adds 1 for a matching call and 0 otherwise. Filtering by entity as
            // well shows that the rules changed on the intended pawn.
            count += action.kind == sim::server::EntityActionKind::kCollisionRulesChanged &&
                     action.entity == entity;
        }
        return count;
    }

    Joined human_;
    Joined bot_;
};

using Operation = std::function<bool(PlayerService&, const Joined&, std::string&)>;

constexpr FieldAt kMaxHealth{Holder::kPawn, "CBaseEntity", "m_iMaxHealth"};
constexpr FieldAt kHealth{Holder::kPawn, "CBaseEntity", "m_iHealth"};
constexpr FieldAt kArmor{Holder::kPawn, "CCSPlayerPawn", "m_ArmorValue"};
// Health and armour are kept twice, on the pawn and as copies on the controller, so a write has to
// update and notify both.
constexpr FieldAt kPawnHealth{Holder::kController, "CCSPlayerController", "m_iPawnHealth"};
constexpr FieldAt kPawnArmor{Holder::kController, "CCSPlayerController", "m_iPawnArmor"};
constexpr FieldAt kHelmet{Holder::kItemServices, "CCSPlayer_ItemServices", "m_bHasHelmet"};
// The m_fl prefix makes Value read this field as a float, so tables can expect 1.0 or 0.0.
constexpr FieldAt kDuckAmount{Holder::kMovementServices, "CCSPlayer_MovementServices",
                              "m_flDuckAmount"};
constexpr FieldAt kDucked{Holder::kMovementServices, "CCSPlayer_MovementServices", "m_bDucked"};
constexpr FieldAt kDucking{Holder::kMovementServices, "CCSPlayer_MovementServices", "m_bDucking"};
// A bot's own crouch flag, set in addition to the movement services and absent from the
// notification lists below.
constexpr FieldAt kBotCrouching{Holder::kBot, "CBot", "m_isCrouching"};
constexpr FieldAt kAccount{Holder::kMoneyServices, "CCSPlayerController_InGameMoneyServices",
                           "m_iAccount"};
constexpr FieldAt kStartAccount{Holder::kMoneyServices, "CCSPlayerController_InGameMoneyServices",
                                "m_iStartAccount"};
constexpr FieldAt kMoveType{Holder::kPawn, "CBaseEntity", "m_MoveType"};
constexpr FieldAt kActualMoveType{Holder::kPawn, "CBaseEntity", "m_nActualMoveType"};
// The collision group also exists twice, here and in the attribute nested inside the property. The
// attribute is written second.
constexpr FieldAt kPropertyGroup{Holder::kCollision, "CCollisionProperty", "m_CollisionGroup"};
constexpr FieldAt kAttributeGroup{Holder::kCollisionAttribute, "VPhysicsCollisionAttribute_t",
                                  "m_nCollisionGroup"};

TEST_F(PlayerVitalsSimTest, EachWriteSetsItsFieldsAndNotifiesExactlyThoseItNames) {
    // values may name just the fields a row cares about, but notified must be complete and in
    // order, because it is compared with the whole log.
    struct Case {
        const char* what;
        bool bot;
        // Planted before the call, so that a helmet left alone can be told from one that was
        // cleared or given.
        std::uint8_t helmetBefore;
        Operation run;
        std::vector<std::pair<FieldAt, double>> values;
        std::vector<FieldAt> notified;  // in order
    };
    const Case cases[] = {
        {"vitals write the requested health as the maximum",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // With the helmet requested, the call touches six fields. The maximum becomes 42 like
             // the health, unlike in SetHealth, which keeps it at 100 or more.
             return s.SetVitals(p.identity, 42, 50, true, e);
         },
         {{kMaxHealth, 42},
          {kHealth, 42},
          {kArmor, 50},
          {kPawnHealth, 42},
          {kPawnArmor, 50},
          {kHelmet, 1}},
         {kMaxHealth, kHealth, kArmor, kPawnHealth, kPawnArmor, kHelmet}},
        {"vitals at both limits, without a helmet, leave the helmet as it was",
         false,
         1,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // 100000 is the highest health accepted and 0 the lowest armour. A false helmet
             // argument means no write: the planted 1 stays, and the helmet is missing from the
             // notifications.
             return s.SetVitals(p.identity, 100000, 0, false, e);
         },
         {{kMaxHealth, 100000}, {kHealth, 100000}, {kArmor, 0}, {kPawnArmor, 0}, {kHelmet, 1}},
         {kMaxHealth, kHealth, kArmor, kPawnHealth, kPawnArmor}},
        {"vitals without a helmet give none",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The opposite ends of the ranges: 1 is the lowest health and 100000 the highest
             // armour.
             return s.SetVitals(p.identity, 1, 100000, false, e);
         },
         {{kHealth, 1}, {kArmor, 100000}, {kHelmet, 0}},
         {kMaxHealth, kHealth, kArmor, kPawnHealth, kPawnArmor}},
        {"armour always gives the helmet",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // SetArmor has no helmet argument and sets the helmet each time, hence the third
             // notification.
             return s.SetArmor(p.identity, 75, e);
         },
         {{kArmor, 75}, {kPawnArmor, 75}, {kHelmet, 1}},
         {kArmor, kPawnArmor, kHelmet}},
        {"health below 100 keeps the maximum at 100",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The maximum is the larger of 100 and the requested health: 42 leaves it at 100,
             // while 150 in the next row raises it to 150.
             return s.SetHealth(p.identity, 42, e);
         },
         {{kMaxHealth, 100}, {kHealth, 42}, {kPawnHealth, 42}},
         {kMaxHealth, kHealth, kPawnHealth}},
        {"health above 100 raises the maximum",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetHealth(p.identity, 150, e);
         },
         {{kMaxHealth, 150}, {kHealth, 150}, {kPawnHealth, 150}},
         {kMaxHealth, kHealth, kPawnHealth}},
        {"a human crouches by the movement services alone",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetCrouchState(p.identity, true, e);
         },
         {{kDuckAmount, 1.0}, {kDucked, 1}, {kDucking, 1}},
         {kDuckAmount, kDucked, kDucking}},
        {"a bot crouches by its own flag too, without a notification for it",
         true,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The bot's flag is among the values but not among the notifications: it has to be
             // written without being announced.
             return s.SetCrouchState(p.identity, true, e);
         },
         {{kDuckAmount, 1.0}, {kDucked, 1}, {kDucking, 1}, {kBotCrouching, 1}},
         {kDuckAmount, kDucked, kDucking}},
        {"a bot stands up",
         true,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // Depends on the row before it: the bot is still crouched from there, so the zeros
             // show a real change.
             return s.SetCrouchState(p.identity, false, e);
         },
         {{kDuckAmount, 0.0}, {kDucked, 0}, {kDucking, 0}, {kBotCrouching, 0}},
         {kDuckAmount, kDucked, kDucking}},
        {"money at the limit is the account and the start account",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoney(p.identity, 100000, e);
         },
         {{kAccount, 100000}, {kStartAccount, 100000}},
         {kAccount, kStartAccount}},
        {"the last move type notifies the move type twice and the actual one never",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // 11 is the highest move type accepted. Both fields are written, yet the log holds
             // m_MoveType twice and m_nActualMoveType not at all.
             return s.SetMoveType(p.identity, 11, e);
         },
         {{kMoveType, 11}, {kActualMoveType, 11}},
         {kMoveType, kMoveType}},
        {"the collision group goes to the property and its attribute, unnotified",
         false,
         0,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // With no notification to look for, the effect is seen in the two group fields and in
             // the collision rules call counted after the loop.
             return s.SetCollisionGroup(p.identity, 7, e);
         },
         {{kPropertyGroup, 7}, {kAttributeGroup, 7}},
         {}},
    };
    // The rows share two players, and their state carries over from one row to the next. Only the
    // helmet and the notification log are reset, so moving a row can change what a later one
    // proves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Joined& player = c.bot ? bot_ : human_;
        Write<std::uint8_t>(Object(player, Holder::kItemServices), "CCSPlayer_ItemServices",
                            "m_bHasHelmet", c.helmetBefore);
        engine_->NetworkState().Clear();
        std::string error = "stale text";
        // Stops the test at the first failing operation, as its fields would not hold the row's
        // values.
        ASSERT_TRUE(c.run(players_, player, error)) << error;
        EXPECT_EQ(error, "");
        for (const auto& [field, value] : c.values) {
            EXPECT_EQ(Value(player, field), value) << field.className << "::" << field.fieldName;
        }
        std::vector<Note> expected;
        for (const FieldAt& field : c.notified) {
            expected.push_back(NoteOf(player, field));
        }
        // Comparing whole vectors catches a missing, extra, repeated or misplaced notification.
        EXPECT_EQ(Heard(), expected);
    }
    // The collision rules changed once, on the human's pawn, after its groups were written.
    EXPECT_EQ(CollisionRulesCalls(human_.pawn), 1u);
    // The total across all rows and both players is one, so no other operation triggered an entity
    // action.
    EXPECT_EQ(engine_->EntityActions().Calls().size(), 1u);
}

TEST_F(PlayerVitalsSimTest, CrouchStateReadsBackWhatWasSet) {
    std::string error;
    // The flag holds the opposite of the expected answer before each of the three reads, so a
    // getter that leaves its output untouched fails: true before false, false before true, then
    // true before false again.
    bool crouched = true;
    ASSERT_TRUE(players_.GetCrouchState(bot_.ref, crouched, error)) << error;
    EXPECT_FALSE(crouched);
    ASSERT_TRUE(players_.SetCrouchState(bot_.identity, true, error)) << error;
    ASSERT_TRUE(players_.GetCrouchState(bot_.ref, crouched, error)) << error;
    EXPECT_TRUE(crouched);
    EXPECT_TRUE(players_.GetCrouchState(human_.ref, crouched, error)) << error;
    EXPECT_FALSE(crouched) << "the bot's crouch is its own";
}

// Each refusal has to return its sentence and leave memory, notifications and entity actions as
// they were. The first table runs on a ready service and the second after Shutdown.
TEST_F(PlayerVitalsSimTest, BadValuesAndBadContextsAreRefusedWithTheirSentenceAndWriteNothing) {
    struct Case {
        const char* what;
        Operation run;
        const char* sentence;
    };
    const Case cases[] = {
        {"vitals with health 0",
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The accepted health range is 1 to 100000 and the armour range 0 to 100000. This row
             // and the three after it step one past each end while the other value stays valid.
             return s.SetVitals(p.identity, 0, 50, true, e);
         },
         "Player vitals have an invalid context or value."},
        {"vitals with health one above the limit",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetVitals(p.identity, 100001, 50, true, e);
         },
         "Player vitals have an invalid context or value."},
        {"vitals with negative armour",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetVitals(p.identity, 100, -1, true, e);
         },
         "Player vitals have an invalid context or value."},
        {"vitals with armour one above the limit",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetVitals(p.identity, 100, 100001, true, e);
         },
         "Player vitals have an invalid context or value."},
        {"negative armour",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetArmor(p.identity, -1, e);
         },
         "Player armor has an invalid context or value."},
        {"armour one above the limit",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetArmor(p.identity, 100001, e);
         },
         "Player armor has an invalid context or value."},
        {"health 0",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetHealth(p.identity, 0, e);
         },
         "Player health has an invalid context or value."},
        {"health one above the limit",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetHealth(p.identity, 100001, e);
         },
         "Player health has an invalid context or value."},
        {"money one above the limit",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoney(p.identity, 100001, e);
         },
         "Player money has an invalid context or value."},
        {"money that would be negative as the game's field",
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The amount is unsigned, so 0xFFFFFFFF arrives as 4294967295 and fails the upper
             // limit. Stored in the signed 32-bit account field, the same bits would read as -1.
             return s.SetMoney(p.identity, 0xFFFFFFFFu, e);
         },
         "Player money has an invalid context or value."},
        {"move type 12",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoveType(p.identity, 12, e);
         },
         "Move type has an invalid context or value."},
        {"a replaced session",
         [](PlayerService& s, const Joined& p, std::string& e) {
             PlayerIdentity stale = p.identity;
             // One session number ahead of the current one is enough to make the identity stale.
             // Group 3 and the slot are fine, so the session alone causes the refusal.
             ++stale.sessionId;
             return s.SetCollisionGroup(stale, 3, e);
         },
         "PlayerObject lookup rejected a stale or replaced player."},
        {"an incomplete identity",
         [](PlayerService& s, const Joined& p, std::string& e) {
             // A session of 0 makes the identity incomplete, which is refused with a different
             // sentence from a stale one.
             return s.SetMoney({p.identity.slot, -1, 0}, 100, e);
         },
         "PlayerObject lookup requires a complete current PlayerIdentity."},
    };
    // One snapshot serves both tables: as no refusal may write, the bytes have to stay the same to
    // the end, through Shutdown as well.
    const std::vector<std::uint8_t> before = Snapshot(human_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(c.run(players_, human_, error));
        EXPECT_EQ(error, c.sentence);
        EXPECT_TRUE(Snapshot(human_) == before);
        EXPECT_TRUE(engine_->NetworkState().Calls().empty());
    }
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());

    // A service that is not ready refuses every operation with its own sentence.
    players_.Shutdown();
    // The arguments here are all in range, so the refusals come from the service's state. Some
    // sentences are the same as for bad values, because those operations check context and value
    // together.
    const Case notReady[] = {
        {"vitals",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetVitals(p.identity, 100, 0, false, e);
         },
         "Player vitals have an invalid context or value."},
        {"armour",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetArmor(p.identity, 0, e);
         },
         "Player armor has an invalid context or value."},
        {"health",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetHealth(p.identity, 100, e);
         },
         "Player health has an invalid context or value."},
        {"crouch",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetCrouchState(p.identity, true, e);
         },
         "Crouch state requires a ready game-thread PlayerService."},
        {"crouch read",
         [](PlayerService& s, const Joined& p, std::string& e) {
             bool crouched = true;
             const bool read = s.GetCrouchState(p.ref, crouched, e);
             // Folds two checks into one result: the row passes only if the read failed and also
             // set crouched back to false.
             return read || crouched;
         },
         "MovementServices lookup requires a ready game-thread player."},
        {"money",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoney(p.identity, 0, e);
         },
         "Player money has an invalid context or value."},
        {"move type",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoveType(p.identity, 2, e);
         },
         "Move type has an invalid context or value."},
        {"collision group",
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetCollisionGroup(p.identity, 3, e);
         },
         "Collision group update requires a ready game-thread Pawn."},
    };
    for (const Case& c : notReady) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(c.run(players_, human_, error));
        EXPECT_EQ(error, c.sentence);
        EXPECT_TRUE(Snapshot(human_) == before);
        EXPECT_TRUE(engine_->NetworkState().Calls().empty());
    }
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
}

// Worlds where one step fails: the writes before it stay, nothing after it happens.
class PlayerVitalsDegradedTest : public PlayerVitalsSimTest {
  protected:
    // Empty on purpose, so that no engine starts before the test has chosen its schema. Each test
    // calls StartWithout itself.
    void SetUp() override {}

    // Removes one field from the schema, then starts the engine and joins the players. An empty
    // class name leaves the schema complete, for tests that break something else.
    void StartWithout(std::string_view class_name, std::string_view field_name) {
        SimEngineOptions options;
        if (!class_name.empty()) {
            ASSERT_TRUE(options.schema.RemoveField(class_name, field_name));
        }
        Start(std::move(options));
        Join();
    }
};

TEST_F(PlayerVitalsDegradedTest, ACollisionPropertyWithoutItsAttributeKeepsTheGroupWritten) {
    // SetCollisionGroup writes the property's group, then the attribute's, then asks for the
    // collision rules change. Without the attribute field it stops after the first write, so 9
    // stays in the property.
    StartWithout("CCollisionProperty", "m_collisionAttribute");
    std::string error;
    EXPECT_FALSE(players_.SetCollisionGroup(human_.identity, 9, error));
    EXPECT_EQ(error, "CollisionProperty collision attribute Schema field is unavailable.");
    EXPECT_EQ(Value(human_, kPropertyGroup), 9);
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
}

TEST_F(PlayerVitalsDegradedTest, WithoutTheCollisionRulesThePawnsGroupsStayWritten) {
    StartWithout("", "");
    // Initialises the service again with an empty fourth argument, which leaves it without the
    // collision rules service. The schema is complete, so both group writes succeed and only the
    // last step fails.
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), {}, &schema_,
                        os::CurrentThreadId());
    // Joins new players after the second Initialize, so that human_ carries a session begun on the
    // service in its new state.
    Join();
    std::string error;
    EXPECT_FALSE(players_.SetCollisionGroup(human_.identity, 4, error));
    EXPECT_EQ(error, "Entity CollisionRulesChanged service is unavailable.");
    EXPECT_EQ(Value(human_, kPropertyGroup), 4);
    EXPECT_EQ(Value(human_, kAttributeGroup), 4);
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
}

TEST_F(PlayerVitalsDegradedTest, AnUnpreparedCollisionRulesServiceRefusesWithItsOwnSentence) {
    // As an unaudited server library leaves it.
    StartWithout("", "");
    // Here the service is still known to players_ but no longer prepared, so the refusal comes
    // from the collision rules service, with another sentence than when it is absent.
    collisionRules_.Reset();
    std::string error;
    EXPECT_FALSE(players_.SetCollisionGroup(human_.identity, 4, error));
    EXPECT_EQ(error,
              "Entity CollisionRulesChanged requires the prepared service on the game thread.");
    EXPECT_EQ(Value(human_, kAttributeGroup), 4);
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
}

TEST_F(PlayerVitalsDegradedTest, WithoutTheHelmetFieldTheArmourStaysWritten) {
    StartWithout("CCSPlayer_ItemServices", "m_bHasHelmet");
    // Both operations write the helmet last, so both fail at the same point, after the armour and
    // its copy on the controller are in place.
    const Operation operations[] = {
        [](PlayerService& s, const Joined& p, std::string& e) {
            return s.SetVitals(p.identity, 80, 30, true, e);
        },
        [](PlayerService& s, const Joined& p, std::string& e) {
            return s.SetArmor(p.identity, 30, e);
        },
    };
    for (const Operation& run : operations) {
        // Zeroed so that the 30 found afterwards was written in this round and not left over from
        // the one before.
        Write<std::int32_t>(human_.pawn, "CCSPlayerPawn", "m_ArmorValue", 0);
        engine_->NetworkState().Clear();
        std::string error;
        EXPECT_FALSE(run(players_, human_, error));
        EXPECT_EQ(error, "Player helmet Schema field is unavailable or unwritable.");
        EXPECT_EQ(Value(human_, kArmor), 30);
        EXPECT_EQ(Value(human_, kPawnArmor), 30);
        // The controller's armour is the last thing heard. In a successful call the helmet's
        // notification would follow it.
        EXPECT_EQ(Heard().back(), NoteOf(human_, kPawnArmor));
    }
}

TEST_F(PlayerVitalsDegradedTest, MissingServicesObjectsAndFieldsGiveTheirSentences) {
    struct Case {
        const char* what;
        // kPawn means that no pointer is nulled: that row relies on the field removed from the
        // schema.
        Holder cleared;  // its pointer field nulled first
        Operation run;
        const char* sentence;
    };
    const Case cases[] = {
        {"vitals without item services", Holder::kItemServices,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // The helmet is requested here, so the item services are needed to write it.
             return s.SetVitals(p.identity, 100, 0, true, e);
         },
         "Player vitals could not resolve ItemServices."},
        {"armour without item services", Holder::kItemServices,
         [](PlayerService& s, const Joined& p, std::string& e) {
             // Armour 0 is a valid value, and the item services are still required, because
             // SetArmor writes the helmet as well.
             return s.SetArmor(p.identity, 0, e);
         },
         "Player armor could not resolve ItemServices."},
        {"crouch without movement services", Holder::kMovementServices,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetCrouchState(p.identity, true, e);
         },
         "Crouch state could not resolve MovementServices."},
        {"crouch without one of its fields", Holder::kPawn,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetCrouchState(p.identity, true, e);
         },
         "Crouch MovementServices fields are unavailable or unwritable."},
        {"money without money services", Holder::kMoneyServices,
         [](PlayerService& s, const Joined& p, std::string& e) {
             return s.SetMoney(p.identity, 0, e);
         },
         "Player money could not resolve InGameMoneyServices."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh engine, as the pointer nulled for one row would spoil the next.
        // Stop also runs in the first round, before anything was started.
        Stop();
        // The field is missing in every row but matters only to crouching. The crouch row with a
        // nulled pointer still gets the MovementServices sentence, so the object is looked up
        // before its fields.
        StartWithout("CCSPlayer_MovementServices", "m_bDucking");
        // Pointers are nulled after the join, directly in the player's memory, so the service
        // meets the null when it looks up the object during the call.
        if (c.cleared == Holder::kItemServices) {
            Write<void*>(human_.pawn, "CBasePlayerPawn", "m_pItemServices", nullptr);
        } else if (c.cleared == Holder::kMovementServices) {
            Write<void*>(human_.pawn, "CBasePlayerPawn", "m_pMovementServices", nullptr);
        } else if (c.cleared == Holder::kMoneyServices) {
            Write<void*>(human_.controller, "CCSPlayerController", "m_pInGameMoneyServices",
                         nullptr);
        }
        std::string error;
        EXPECT_FALSE(c.run(players_, human_, error));
        EXPECT_EQ(error, c.sentence);
    }
}

}  // namespace
}  // namespace vorelix::players
