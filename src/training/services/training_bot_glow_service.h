#pragma once
// TrainingBotGlowService: coloured outlines on training bots that show through walls, each held
// under a named owner so that two modules can glow the same bot and each clears only its own.
//
// The glow is never written on the bot's pawn. Each glow is a pair of owned "basemodelentity"
// proxies carrying the pawn's model: the relay, attached to the pawn and rendered nearly
// invisible, and the glow entity, attached to the relay and carrying the glow properties. Both
// attach through the input "FollowEntity" "!activator", so they move and animate with the bot
// with no per-tick work here. A caller applies the glow every time it wants it to hold: a glow
// that is still valid is kept (nothing written), new settings are written in place, a new pawn
// or a dead proxy rebuilds the pair, and a human, dead or pawnless bot loses its glow.
//
// Entries are keyed by owner name (byte for byte, letter case counts), bot slot and bot session
// id; an entry exists only for a pair that was created, spawned and attached completely, and no
// half-built pair survives a failure (both proxies are removed at once). The 16-row Schema table
// resolves once at Prepare, stopping at the first failure; a failure leaves the service
// prepared but not ready (every Apply fails until the next Prepare) and prints one console
// line, "[VORELIX] training Bot glow warning event=schema-failed detail=<last error>
// activeGlows=<entries>". The proxies' identity flag (bit 0x4) is cleared through the audited
// entity layout only while both engine2.dll and server.dll are the audited builds; elsewhere
// that write is skipped and the glow is built all the same.
//
// Every failed Apply keeps its text as the last error ("Training Bot glow operation failed."
// for an empty one); the caller's error text is cleared on entry and gets the specific one.
// Game thread only (checked in debug builds from Prepare to Reset); no locks, nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "training/services/training_schema_table.h"

namespace vorelix::entities {
class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

// What a glow is drawn with. `color` is red, green, blue, alpha.
struct TrainingBotGlowSettings {
    std::array<std::uint8_t, 4> color{};
    std::int32_t glowRange = 0;
    std::int32_t glowRangeMin = 0;
    std::int32_t glowTeam = 0;
    std::int32_t glowType = 0;
    bool flashing = false;
    bool eligibleForScreenHighlight = false;

    friend bool operator==(const TrainingBotGlowSettings&,
                           const TrainingBotGlowSettings&) = default;
};

// One glow as a caller asks for it: its owner and its settings.
struct TrainingBotGlowRequest : TrainingBotGlowSettings {
    std::string_view ownerName;
};

// The glow that marks a training bot as the player's target for `owner_name`: opaque red
// (255 40 40 255), seen by every team from 100 to 5000 units, steady, glow type 3 and eligible
// for the screen highlight.
constexpr TrainingBotGlowRequest TargetBotGlowRequest(std::string_view owner_name) noexcept {
    TrainingBotGlowRequest request;
    request.ownerName = owner_name;
    request.color = {255, 40, 40, 255};
    request.glowRange = 5000;
    request.glowRangeMin = 100;
    request.glowTeam = -1;
    request.glowType = 3;
    request.flashing = false;
    request.eligibleForScreenHighlight = true;
    return request;
}

// One live glow: its owner, the bot (user id always -1), the pawn it was made for or last
// confirmed on, both proxies' tokens and the settings written on the glow entity.
struct TrainingBotGlowEntry : TrainingBotGlowSettings {
    std::string ownerName;
    players::PlayerIdentity bot;
    entities::EntityHandle pawnHandle = entities::kNoEntityHandle;
    entities::EntityToken relayToken;
    entities::EntityToken glowToken;
};

class TrainingBotGlowService {
  public:
    static constexpr std::size_t kFieldCount = 16;
    static constexpr std::string_view kProxyDesigner = "basemodelentity";
    // The longest model name copied from the pawn.
    static constexpr std::size_t kMaxModelNameLength = 255;

    // The table with every binding unresolved.
    TrainingBotGlowService();
    TrainingBotGlowService(const TrainingBotGlowService&) = delete;
    TrainingBotGlowService& operator=(const TrainingBotGlowService&) = delete;

    // Resets, binds the services (none owned; they outlive the binding) and resolves the table
    // in the server type scope of `schema_system` (null: nothing resolves); a failure prints the
    // schema-failed line.
    void Prepare(void* schema_system, entities::EntityLifecycleService& lifecycle,
                 entities::EntitySystem& entity_system, entities::EntityInputService& input,
                 players::PlayerService& players) noexcept;
    // Removes every glow (last first), forgets the services and the last error and leaves every
    // binding unresolved: unprepared.
    void Reset() noexcept;
    // Prepared with every field resolved, the lifecycle, entity system and input services bound
    // and ready, the player service bound.
    bool IsReady() const noexcept;

    // Makes `bot`'s glow of `request.ownerName` hold, or removes it when the bot is human, dead
    // or without a pawn (true: nothing to glow is no failure). False only on a failure.
    bool Apply(const players::PlayerRef& bot, const TrainingBotGlowRequest& request,
               std::string& error) noexcept;
    // Removes every entry of exactly `owner_name`; an empty name removes nothing.
    void ClearOwner(std::string_view owner_name) noexcept;
    // The number of entries of exactly `owner_name`; 0 for an empty name.
    std::size_t CountOwnerGlows(std::string_view owner_name) const noexcept;
    // The index of the first entry of `owner_name` for `bot`'s slot and session; -1 when there
    // is none, the name is empty or `bot` is no complete identity.
    std::ptrdiff_t FindEntry(std::string_view owner_name,
                             const players::PlayerRef& bot) const noexcept;
    // Removes the entry at `index` (both proxies at once), keeping the others' order; nothing
    // for an index at or past the end.
    void RemoveAt(std::size_t index) noexcept;

    // The live glows in creation order.
    std::span<const TrainingBotGlowEntry> Entries() const noexcept { return entries_; }
    bool IsPrepared() const noexcept { return prepared_; }
    bool FieldsResolved() const noexcept { return fieldsResolved_; }
    const std::string& LastError() const noexcept { return lastError_; }
    const std::array<TrainingSchemaField, kFieldCount>& Fields() const noexcept { return fields_; }

    entities::EntityLifecycleService* Lifecycle() const noexcept { return lifecycle_; }
    entities::EntitySystem* Entities() const noexcept { return entitySystem_; }
    entities::EntityInputService* Input() const noexcept { return input_; }
    players::PlayerService* Players() const noexcept { return players_; }

  private:
    // The live entity of `token`, or null when it is empty, released or gone.
    void* LiveEntity(const entities::EntityToken& token) const noexcept;
    bool CreateGlowProxy(const players::PlayerRef& bot, void* pawn,
                         entities::EntityHandle pawn_handle, const TrainingBotGlowRequest& request,
                         std::string& error) noexcept;
    // Configures, spawns and attaches both proxies; the failure's text in `error`.
    bool BuildProxies(void* relay, void* glow, const entities::EntityToken& relay_token,
                      const entities::EntityToken& glow_token, void* pawn, std::string_view model,
                      const TrainingBotGlowRequest& request, std::string& error) noexcept;
    bool WriteGlowProperties(void* entity, const TrainingBotGlowRequest& request,
                             std::string& error) noexcept;
    bool WriteField(std::size_t index, void* object, std::span<const std::uint8_t> bytes,
                    std::string& error) const noexcept;
    void NotifyField(std::size_t index, void* object) const noexcept;
    bool ReadModelName(void* pawn, std::string& model, std::string& error) const noexcept;
    bool ReadPointerField(const void* object, std::size_t index, const void*& value,
                          std::string& error) const noexcept;
    bool InlineField(const void* object, std::size_t index, const void*& inner,
                     std::string& error) const noexcept;
    void ClearIdentityFlag(void* entity) const noexcept;
    // The removal of the entry of `owner_name` and `bot`, when there is one.
    void RemoveEntryOf(std::string_view owner_name, const players::PlayerRef& bot) noexcept;
    // Keeps `text` (or the default sentence when empty) as the last error; false.
    bool Fail(std::string_view text, std::string& error) noexcept;

    std::array<TrainingSchemaField, kFieldCount> fields_;
    bool prepared_ = false;
    bool fieldsResolved_ = false;
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    entities::EntityInputService* input_ = nullptr;
    players::PlayerService* players_ = nullptr;
    std::vector<TrainingBotGlowEntry> entries_;
    std::string lastError_;
    // Why the fields did not resolve at Prepare: what every Apply answers until the next
    // Prepare, whatever failed since (an empty owner's refusal is no answer to "why not ready").
    std::string resolutionError_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
