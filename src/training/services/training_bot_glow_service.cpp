/*
 * Gives a bot a glow by spawning two extra entities with the pawn's model: a relay that follows
 * the pawn and a glow entity that follows the relay. Prepare binds the services and resolves the
 * schema fields, after which Apply updates an owner's existing pair for that bot or has
 * CreateGlowProxy build a new one. entries_ holds the tokens of the live pairs, and RemoveAt is
 * the one place that gives them up, so Reset, ClearOwner and the stale cases in Apply go through
 * it. Failures of Apply pass through Fail, which keeps the text in lastError_ as well as handing
 * it to the caller.
 */
#include "training/services/training_bot_glow_service.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/pending_entity.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::training {
namespace {

// The rows by their index in the table.
namespace row {
// These values index fields_ as well as kGlowRows, so a row that is added or moved needs its
// constant, its table position and kFieldCount changed together.
inline constexpr std::size_t kBodyComponent = 0;
inline constexpr std::size_t kSkeletonInstance = 1;
inline constexpr std::size_t kModelState = 2;
inline constexpr std::size_t kModelName = 3;
inline constexpr std::size_t kSpawnFlags = 4;
inline constexpr std::size_t kRenderMode = 5;
inline constexpr std::size_t kRenderColor = 6;
inline constexpr std::size_t kGlow = 7;
inline constexpr std::size_t kGlowRange = 8;
inline constexpr std::size_t kGlowTeam = 9;
inline constexpr std::size_t kGlowType = 10;
inline constexpr std::size_t kGlowRangeMin = 11;
inline constexpr std::size_t kGlowColor = 12;
inline constexpr std::size_t kFlashing = 13;
inline constexpr std::size_t kScreenHighlight = 14;
inline constexpr std::size_t kGlowing = 15;
}  // namespace row

// The first column repeats the row's own position, and ReadPointerField refuses a field whose
// stored index differs from the one asked for. The last column agrees with the widths used below:
// 8 for the two pointers that are read, 4 for the colours and ranges, 1 for the render mode and
// the flags.
constexpr std::array<TrainingSchemaRow, TrainingBotGlowService::kFieldCount> kGlowRows = {{
    {row::kBodyComponent, "CBaseEntity", "m_CBodyComponent", 8},
    {row::kSkeletonInstance, "CBodyComponentSkeletonInstance", "m_skeletonInstance", 1120},
    {row::kModelState, "CSkeletonInstance", "m_modelState", 656},
    {row::kModelName, "CModelState", "m_ModelName", 8},
    {row::kSpawnFlags, "CBaseEntity", "m_spawnflags", 4},
    {row::kRenderMode, "CBaseModelEntity", "m_nRenderMode", 1},
    {row::kRenderColor, "CBaseModelEntity", "m_clrRender", 4},
    {row::kGlow, "CBaseModelEntity", "m_Glow", 88},
    {row::kGlowRange, "CGlowProperty", "m_nGlowRange", 4},
    {row::kGlowTeam, "CGlowProperty", "m_iGlowTeam", 4},
    {row::kGlowType, "CGlowProperty", "m_iGlowType", 4},
    {row::kGlowRangeMin, "CGlowProperty", "m_nGlowRangeMin", 4},
    {row::kGlowColor, "CGlowProperty", "m_glowColorOverride", 4},
    {row::kFlashing, "CGlowProperty", "m_bFlashing", 1},
    {row::kScreenHighlight, "CGlowProperty", "m_bEligibleForScreenHighlight", 1},
    {row::kGlowing, "CGlowProperty", "m_bGlowing", 1},
}};

constexpr TrainingSchemaMessages kGlowSchemaMessages = {
    .noTypeScope = "Training Bot glow SchemaSystem has no Server type scope.",
    .classMissing = "Training Bot glow Schema class is missing: ",
    .layoutInvalid = "Training Bot glow Schema field layout changed: ",
    .sizeChanged = "Training Bot glow Schema field layout changed: ",
    .fieldMissing = "Training Bot glow Schema field is missing: ",
};

constexpr std::string_view kOperationFailed = "Training Bot glow operation failed.";
constexpr std::string_view kFieldsUnavailable = "Training Bot glow Schema fields are unavailable.";
constexpr std::string_view kOwnerEmpty = "Training Bot glow owner is empty.";
constexpr std::string_view kNotReady = "Training Bot glow service is not ready.";
constexpr std::string_view kIncompleteBot = "Training Bot glow requires a complete Bot identity.";
constexpr std::string_view kOwnerAllocation = "Training Bot glow owner allocation failed.";
constexpr std::string_view kProxyUnavailable = "Training Bot glow proxy entity is unavailable.";
constexpr std::string_view kRuntimeAllocation = "Training Bot glow runtime allocation failed.";
constexpr std::string_view kFieldUnresolved = "Training Bot glow field is unresolved.";
constexpr std::string_view kFieldNotWritable = "Training Bot glow field memory is not writable.";
constexpr std::string_view kPointerUnresolved = "Training Bot glow pointer field is unresolved.";
constexpr std::string_view kPointerUnreadable = "Training Bot glow pointer field is unreadable.";
constexpr std::string_view kInlineUnresolved = "Training Bot glow inline field is unresolved.";
constexpr std::string_view kInlineUnreadable = "Training Bot glow inline field is unreadable.";
constexpr std::string_view kModelTooLong = "Training Bot glow model string is too long.";
constexpr std::string_view kStringNull = "Training Bot glow string pointer is null.";
constexpr std::string_view kModelAllocation = "Training Bot glow model string allocation failed.";
constexpr std::string_view kNoBodyComponent =
    "Training Bot glow pawn body component is unavailable.";
constexpr std::string_view kNoModelName = "Training Bot glow pawn model name is unavailable.";
constexpr std::string_view kEmptyModelName = "Training Bot glow pawn model name is empty.";

constexpr std::string_view kFollowInput = "FollowEntity";
constexpr std::string_view kFollowActivator = "!activator";
constexpr std::uint32_t kProxySpawnFlags = 256;
constexpr std::array<std::uint8_t, 4> kRelayColor = {1, 1, 1, 1};
constexpr std::uint8_t kRelayRenderMode = 2;
// The identity flag both proxies lose before they spawn.
constexpr std::uint32_t kProxyIdentityFlag = 0x4;
// Only a starting capacity, not a limit: a longer name makes the string grow, up to
// kMaxModelNameLength.
constexpr std::size_t kModelNameReserve = 64;

// Copies the object representation, so the bytes are in the machine's own order. On a
// little-endian host the 32-bit value 256 becomes 00 01 00 00.
template <class T>
std::array<std::uint8_t, sizeof(T)> BytesOf(T value) noexcept {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// `base` + `offset` without wrapping; false when it would.
bool OffsetAddress(const void* base, std::int64_t offset, std::uintptr_t& address) noexcept {
    // Unsigned addition wraps in a defined way, so a sum below the start reveals the overflow.
    // With 64-bit addresses, 0xFFFFFFFFFFFFFFF0 plus 0x20 gives 0x10, which is smaller and
    // refused. A negative offset turns into a huge step here, but the sign test rejects it.
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const auto step = static_cast<std::uintptr_t>(offset);
    if (offset < 0 || start + step < start) {
        return false;
    }
    address = start + step;
    return true;
}

// "<owner>.<role>", or the role alone for an empty owner.
bool OwnerTag(std::string_view owner, std::string_view role, std::string& tag) noexcept {
    try {
        tag.clear();
        // One allocation covers the owner, the dot and the role: owner "drill" with role "relay"
        // needs 5 + 1 + 5 = 11 characters for "drill.relay".
        tag.reserve(owner.size() + 1 + role.size());
        tag.append(owner);
        if (!owner.empty()) {
            tag.push_back('.');
        }
        tag.append(role);
        return true;
    } catch (...) {
        return false;
    }
}

// At most kMaxModelNameLength characters of `text`, which must end within one more.
bool CopyModelText(const char* text, std::string& model, std::string& error) noexcept {
    if (text == nullptr) {
        runtime::AssignErrorView(error, kStringNull);
        return false;
    }
    // The scan is bounded, so text without a terminator is read for at most one character past the
    // limit. That extra character separates a name of exactly the maximum length, which passes,
    // from a longer one, which is refused instead of being cut short.
    const std::size_t length = ::strnlen(text, TrainingBotGlowService::kMaxModelNameLength + 1);
    if (length > TrainingBotGlowService::kMaxModelNameLength) {
        runtime::AssignErrorView(error, kModelTooLong);
        return false;
    }
    try {
        model.reserve(kModelNameReserve);
        model.assign(text, length);
    } catch (...) {
        runtime::AssignErrorView(error, kModelAllocation);
        return false;
    }
    return true;
}

}  // namespace

TrainingBotGlowService::TrainingBotGlowService() {
    // Each field carries its table row from construction on, so fields_ can be handed to the
    // resolver without the table.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        fields_[i].row = kGlowRows[i];
    }
}

void TrainingBotGlowService::Prepare(void* schema_system,
                                     entities::EntityLifecycleService& lifecycle,
                                     entities::EntitySystem& entity_system,
                                     entities::EntityInputService& input,
                                     players::PlayerService& players) noexcept {
    // Earlier glows have to be removed while the old lifecycle pointer is still in place, so this
    // comes before the new services are stored.
    Reset();
    // Prepare's thread is the game thread until the next Reset.
    gameThread_.Bind();
    lifecycle_ = &lifecycle;
    entitySystem_ = &entity_system;
    input_ = &input;
    players_ = &players;
    prepared_ = true;
    // With no schema system, fieldsResolved_ stays false from Reset and lastError_ stays empty, so
    // the general "fields are unavailable" text is filled in below.
    if (schema_system != nullptr) {
        fieldsResolved_ =
            ResolveTrainingSchemaFields(schema_system, fields_, lastError_, kGlowSchemaMessages);
    }
    if (fieldsResolved_) {
        return;
    }
    runtime::AssignErrorIfEmpty(lastError_, kFieldsUnavailable);
    // lastError_ is overwritten by later failures and emptied by later successes, so the schema
    // reason gets its own copy. Apply can then go on reporting the root cause until the next
    // Reset.
    runtime::AssignErrorView(resolutionError_, lastError_);
    constexpr std::string_view kEvent = "schema-failed";
    runtime::Log::Printf(
        "[VORELIX] training Bot glow warning event=%.*s detail=%.*s "
        "activeGlows=%zu\n",
        static_cast<int>(kEvent.size()), kEvent.data(), static_cast<int>(lastError_.size()),
        lastError_.data(), entries_.size());
}

void TrainingBotGlowService::Reset() noexcept {
    gameThread_.Check("TrainingBotGlowService");
    // RemoveAt needs lifecycle_ to delete the entities, so the list is emptied before the pointers
    // are dropped. Taking the last entry each time means no other entry has to move.
    while (!entries_.empty()) {
        RemoveAt(entries_.size() - 1);
    }
    prepared_ = false;
    fieldsResolved_ = false;
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    input_ = nullptr;
    players_ = nullptr;
    lastError_.clear();
    resolutionError_.clear();
    ClearTrainingSchemaFields(fields_);
    // The release: the next Prepare may come from the thread of another Load.
    gameThread_.Unbind();
}

bool TrainingBotGlowService::IsReady() const noexcept {
    // Each pointer is tested before it is used, so this can be called before Prepare or after
    // Reset. Prepare sets prepared_ even when the schema fails; fieldsResolved_ is what holds the
    // service back then.
    return prepared_ && fieldsResolved_ && lifecycle_ != nullptr && lifecycle_->IsReady() &&
           entitySystem_ != nullptr && entitySystem_->IsReady() && input_ != nullptr &&
           input_->IsReady() && players_ != nullptr;
}

// A true result means the request was handled, not that a glow exists: a human, a dead bot or one
// without a pawn also gives true, with this owner's glow for it removed. Different owners can each
// hold a glow on the same bot, as entries are looked up by owner and bot together.
bool TrainingBotGlowService::Apply(const players::PlayerRef& bot,
                                   const TrainingBotGlowRequest& request,
                                   std::string& error) noexcept {
    gameThread_.Check("TrainingBotGlowService");
    error.clear();
    if (request.ownerName.empty()) {
        return Fail(kOwnerEmpty, error);
    }
    if (!IsReady()) {
        // A copy: Fail writes the last error again.
        std::string notReady;
        // The most basic cause wins: the schema failure from Prepare, then the latest error, then
        // the general text.
        const std::string_view why = !resolutionError_.empty() ? std::string_view(resolutionError_)
                                     : !lastError_.empty()     ? std::string_view(lastError_)
                                                               : kNotReady;
        runtime::AssignErrorView(notReady, why);
        return Fail(notReady, error);
    }
    // FindEntry gives -1 for an incomplete identity, so letting one through would miss an existing
    // entry and build a second pair.
    if (!bot.IsComplete()) {
        return Fail(kIncompleteBot, error);
    }

    // Nothing to glow: a human, a bot that is dead or has no pawn loses this owner's glow.
    std::string ignored;
    bool alive = false;
    std::int32_t pawnHandle = -1;
    // The order matters, because alive is only meaningful once IsAlive has returned true. A failed
    // lookup counts the same as a dead bot, and its error text is dropped.
    if (players_->IsHuman(bot) || !players_->IsAlive(bot, alive, ignored) || !alive ||
        !players_->GetPlayerPawnHandle(bot, pawnHandle, ignored)) {
        RemoveEntryOf(request.ownerName, bot);
        return true;
    }
    const auto handle = static_cast<entities::EntityHandle>(pawnHandle);
    void* pawn = entitySystem_->Resolve(handle);
    // A handle that no longer resolves means there is no pawn to follow, so any glow left from it
    // is taken away.
    if (pawn == nullptr) {
        RemoveEntryOf(request.ownerName, bot);
        return true;
    }

    const std::ptrdiff_t found = FindEntry(request.ownerName, bot);
    if (found >= 0) {
        const auto index = static_cast<std::size_t>(found);
        TrainingBotGlowEntry& entry = entries_[index];
        // The current pawn answered to `handle` above.
        const bool samePawn = entry.pawnHandle == handle;
        // The pair is reused only if the pawn is unchanged and both entities still resolve. Its
        // model and follow target were set at creation, so a bot that comes back with a new pawn
        // handle gets a new pair, not an update.
        void* glow = samePawn && LiveEntity(entry.relayToken) != nullptr
                         ? LiveEntity(entry.glowToken)
                         : nullptr;
        if (glow != nullptr) {
            // A repeated request with equal settings skips the field writes and notifications
            // altogether.
            if (static_cast<const TrainingBotGlowSettings&>(entry) != request) {
                std::string failure;
                if (!WriteGlowProperties(glow, request, failure)) {
                    // The writes stop at the first failure, so some fields may hold new values and
                    // others old ones; the pair is removed instead of being kept half updated. The
                    // entry reference is invalid after this call.
                    RemoveAt(index);
                    return Fail(failure, error);
                }
                static_cast<TrainingBotGlowSettings&>(entry) = request;
            }
            entry.pawnHandle = handle;
            lastError_.clear();
            return true;
        }
        // The stale entry has to go before a new one is made, or this owner and bot would have
        // two. Neither entry nor index may be used past this point.
        RemoveAt(index);
    }
    return CreateGlowProxy(bot, pawn, handle, request, error);
}

void TrainingBotGlowService::ClearOwner(std::string_view owner_name) noexcept {
    gameThread_.Check("TrainingBotGlowService");
    if (owner_name.empty()) {
        return;
    }
    // Walks backwards because RemoveAt shifts only the entries after the removed one, and those
    // have been visited. Counting i from size down to 1 and using i - 1 keeps the unsigned index
    // from passing below zero.
    for (std::size_t i = entries_.size(); i > 0; --i) {
        if (entries_[i - 1].ownerName == owner_name) {
            RemoveAt(i - 1);
        }
    }
}

std::size_t TrainingBotGlowService::CountOwnerGlows(std::string_view owner_name) const noexcept {
    if (owner_name.empty()) {
        return 0;
    }
    // Counts records, not living entities: an entry whose proxies have vanished from the game is
    // included until Apply, ClearOwner or Reset removes it.
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(),
        [&](const TrainingBotGlowEntry& entry) { return entry.ownerName == owner_name; }));
}

std::ptrdiff_t TrainingBotGlowService::FindEntry(std::string_view owner_name,
                                                 const players::PlayerRef& bot) const noexcept {
    if (owner_name.empty() || !bot.IsComplete()) {
        return -1;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TrainingBotGlowEntry& entry = entries_[i];
        // The session is compared as well as the slot, so an entry for slot 3 in session 7 does
        // not match a later player in slot 3 with session 8.
        if (entry.ownerName == owner_name && entry.bot.slot == bot.slot &&
            entry.bot.sessionId == bot.sessionId) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// Deletes both entities of an entry and then the entry. Later entries move down by one, so indexes
// and references from this position on are stale afterwards; an index past the end does nothing.
void TrainingBotGlowService::RemoveAt(std::size_t index) noexcept {
    gameThread_.Check("TrainingBotGlowService");
    if (index >= entries_.size()) {
        return;
    }
    TrainingBotGlowEntry& entry = entries_[index];
    for (entities::EntityToken* token : {&entry.relayToken, &entry.glowToken}) {
        // The removal result is ignored and the token released either way, so one entity that
        // cannot be removed does not block the other or keep the entry alive.
        if (lifecycle_ != nullptr && token->IsActive()) {
            std::string ignored;
            lifecycle_->RemoveOwned(*token, ignored);
        }
        token->Release();
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The handle is resolved again on each call and no entity pointer is stored in the entry, because
// the game can delete a proxy between two calls.
void* TrainingBotGlowService::LiveEntity(const entities::EntityToken& token) const noexcept {
    if (!token.IsActive() || entitySystem_ == nullptr) {
        return nullptr;
    }
    return entitySystem_->Resolve(token.Handle());
}

// Work is ordered so that a failure leaves nothing behind: the model name and tags come first,
// while no entity exists, and each new entity then sits in a PendingEntity holder. Only when the
// entry is complete do the tokens move into it.
bool TrainingBotGlowService::CreateGlowProxy(const players::PlayerRef& bot, void* pawn,
                                             entities::EntityHandle pawn_handle,
                                             const TrainingBotGlowRequest& request,
                                             std::string& error) noexcept {
    std::string model;
    if (!ReadModelName(pawn, model, error)) {
        return Fail(error, error);
    }
    std::string relayTag;
    std::string glowTag;
    if (!OwnerTag(request.ownerName, "relay", relayTag) ||
        !OwnerTag(request.ownerName, "glow", glowTag)) {
        return Fail(kOwnerAllocation, error);
    }
    std::optional<entities::EntityToken> relayToken =
        lifecycle_->CreateOwned(relayTag, kProxyDesigner, error);
    if (!relayToken) {
        return Fail(error, error);
    }
    // From here a failure removes what was made at once.
    entities::PendingEntity relay(*lifecycle_, std::move(*relayToken));
    std::optional<entities::EntityToken> glowToken =
        lifecycle_->CreateOwned(glowTag, kProxyDesigner, error);
    if (!glowToken) {
        return Fail(error, error);
    }
    entities::PendingEntity glow(*lifecycle_, std::move(*glowToken));
    // The raw pointers are fetched after both entities exist and are used only within this call.
    void* relayEntity = entitySystem_->Resolve(relay.Handle());
    void* glowEntity = entitySystem_->Resolve(glow.Handle());
    if (relayEntity == nullptr || glowEntity == nullptr) {
        return Fail(kProxyUnavailable, error);
    }
    if (!BuildProxies(relayEntity, glowEntity, relay.Token(), glow.Token(), pawn, model, request,
                      error)) {
        return Fail(error, error);
    }

    // The old length tells the handler what to undo. If emplace_back itself throws, the range to
    // erase is empty; if a later assignment throws, it covers exactly the one new entry.
    const std::size_t length = entries_.size();
    try {
        TrainingBotGlowEntry& entry = entries_.emplace_back();
        entry.ownerName.assign(request.ownerName);
        entry.bot = players::IdentityOf(bot);
        entry.pawnHandle = pawn_handle;
        static_cast<TrainingBotGlowSettings&>(entry) = request;
    } catch (...) {
        // The half-made entry goes; both proxies go with their holders.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(length), entries_.end());
        return Fail(kRuntimeAllocation, error);
    }
    // Commit hands over ownership, so it waits until the steps guarded by the try block are done.
    // Before this point the holders would still remove both entities on return.
    entries_.back().relayToken = relay.Commit();
    entries_.back().glowToken = glow.Commit();
    lastError_.clear();
    return true;
}

// Configures and spawns the relay completely, then the glow entity, and links them last. It stops
// at the first step that fails and does no cleanup itself, since the caller's holders own both
// entities.
bool TrainingBotGlowService::BuildProxies(void* relay, void* glow,
                                          const entities::EntityToken& relay_token,
                                          const entities::EntityToken& glow_token, void* pawn,
                                          std::string_view model,
                                          const TrainingBotGlowRequest& request,
                                          std::string& error) noexcept {
    const auto spawnFlags = BytesOf(kProxySpawnFlags);
    const std::uint8_t renderMode[] = {kRelayRenderMode};

    ClearIdentityFlag(relay);
    // Model, flags, colour and render mode are written before DispatchSpawn so that the entity
    // spawns with them; the field notifications follow once the spawn has succeeded.
    if (!lifecycle_->SetModel(relay, model, error) ||
        !WriteField(row::kSpawnFlags, relay, spawnFlags, error) ||
        !WriteField(row::kRenderColor, relay, kRelayColor, error) ||
        !WriteField(row::kRenderMode, relay, renderMode, error) ||
        !lifecycle_->DispatchSpawn(relay_token, error)) {
        return false;
    }
    NotifyField(row::kSpawnFlags, relay);
    NotifyField(row::kRenderColor, relay);
    NotifyField(row::kRenderMode, relay);

    ClearIdentityFlag(glow);
    if (!lifecycle_->SetModel(glow, model, error) ||
        !WriteField(row::kSpawnFlags, glow, spawnFlags, error) ||
        !lifecycle_->DispatchSpawn(glow_token, error)) {
        return false;
    }
    NotifyField(row::kSpawnFlags, glow);
    // The links form a chain: the relay follows the pawn and the glow entity follows the relay.
    // The entity passed after the input name is the activator, which the "!activator" value names
    // as the target. Both ends have spawned by now.
    return WriteGlowProperties(glow, request, error) &&
           input_->AcceptInput(relay, kFollowInput, pawn, relay, kFollowActivator, error) &&
           input_->AcceptInput(glow, kFollowInput, relay, glow, kFollowActivator, error);
}

bool TrainingBotGlowService::WriteGlowProperties(void* entity,
                                                 const TrainingBotGlowRequest& request,
                                                 std::string& error) noexcept {
    // The glow property is a structure embedded in the entity, so its address is computed first
    // and serves as the base for the field writes below. Passing the entity itself would apply the
    // offsets to the wrong object.
    const void* inner = nullptr;
    if (!InlineField(entity, row::kGlow, inner, error)) {
        return false;
    }
    void* glow = const_cast<void*>(inner);
    // Red in the lowest byte, then green, blue and alpha.
    const std::uint32_t color = static_cast<std::uint32_t>(request.color[0]) |
                                static_cast<std::uint32_t>(request.color[1]) << 8 |
                                static_cast<std::uint32_t>(request.color[2]) << 16 |
                                static_cast<std::uint32_t>(request.color[3]) << 24;
    const std::uint8_t flashing[] = {static_cast<std::uint8_t>(request.flashing ? 1 : 0)};
    const std::uint8_t highlight[] = {
        static_cast<std::uint8_t>(request.eligibleForScreenHighlight ? 1 : 0)};
    // No setting turns the glow off; it ends when the entity is removed.
    const std::uint8_t glowing[] = {1};
    constexpr std::array kOrder = {row::kGlowColor,       row::kGlowRange,    row::kGlowTeam,
                                   row::kGlowType,        row::kGlowRangeMin, row::kFlashing,
                                   row::kScreenHighlight, row::kGlowing};
    // A colour of {255, 128, 0, 255} packs to 0xFF0080FF, which a little-endian host stores as FF
    // 80 00 FF. The glowing flag is written last, after the values it puts on show.
    if (!WriteField(row::kGlowColor, glow, BytesOf(color), error) ||
        !WriteField(row::kGlowRange, glow, BytesOf(request.glowRange), error) ||
        !WriteField(row::kGlowTeam, glow, BytesOf(request.glowTeam), error) ||
        !WriteField(row::kGlowType, glow, BytesOf(request.glowType), error) ||
        !WriteField(row::kGlowRangeMin, glow, BytesOf(request.glowRangeMin), error) ||
        !WriteField(row::kFlashing, glow, flashing, error) ||
        !WriteField(row::kScreenHighlight, glow, highlight, error) ||
        !WriteField(row::kGlowing, glow, glowing, error)) {
        return false;
    }
    // Notifications start only when all eight writes have succeeded, so a failed update announces
    // none of its fields. A field added to the writes also needs a place in kOrder.
    for (const std::size_t index : kOrder) {
        NotifyField(index, glow);
    }
    return true;
}

bool TrainingBotGlowService::WriteField(std::size_t index, void* object,
                                        std::span<const std::uint8_t> bytes,
                                        std::string& error) const noexcept {
    return WriteTrainingSchemaField(fields_, index, object, bytes,
                                    {kFieldUnresolved, kFieldNotWritable}, error);
}

// The object must be the same base that was used for the write: the entity for spawn flags, colour
// and render mode, but the embedded glow property for the fields of CGlowProperty.
void TrainingBotGlowService::NotifyField(std::size_t index, void* object) const noexcept {
    NotifyTrainingSchemaField(fields_, index, object);
}

// Follows the pawn to its body component by pointer, steps through two embedded structures to the
// model state, and reads the name pointer there. Pointer fields are loaded from memory, while
// inline fields only add an offset to the address.
bool TrainingBotGlowService::ReadModelName(void* pawn, std::string& model,
                                           std::string& error) const noexcept {
    error.clear();
    const void* body = nullptr;
    const void* skeleton = nullptr;
    const void* modelState = nullptr;
    const void* name = nullptr;
    if (!ReadPointerField(pawn, row::kBodyComponent, body, error)) {
        return false;
    }
    // ReadPointerField succeeds when the stored pointer is null, so null has to be tested
    // separately here and again for the name.
    if (body == nullptr) {
        runtime::AssignErrorView(error, kNoBodyComponent);
        return false;
    }
    if (!InlineField(body, row::kSkeletonInstance, skeleton, error) ||
        !InlineField(skeleton, row::kModelState, modelState, error) ||
        !ReadPointerField(modelState, row::kModelName, name, error)) {
        return false;
    }
    if (name == nullptr) {
        runtime::AssignErrorView(error, kNoModelName);
        return false;
    }
    // The text is copied because the pointer refers to the game's own memory, while the model is
    // used later, after new entities have been created.
    if (!CopyModelText(static_cast<const char*>(name), model, error)) {
        return false;
    }
    // An empty name would leave SetModel with nothing to give the proxies, so it is refused before
    // any entity is made.
    if (model.empty()) {
        runtime::AssignErrorView(error, kEmptyModelName);
        return false;
    }
    return true;
}

// The index is not range-checked and has to be one of the row constants. The value is set to null
// first, so a failed read does not leave an old pointer with the caller.
bool TrainingBotGlowService::ReadPointerField(const void* object, std::size_t index,
                                              const void*& value,
                                              std::string& error) const noexcept {
    value = nullptr;
    const TrainingSchemaField& field = fields_[index];
    const engine::SchemaFieldBinding& binding = field.binding;
    // The resolved size must match a native pointer, 8 bytes on a 64-bit build; otherwise the copy
    // below would take in bytes of a neighbouring field.
    if (field.row.index != index || !binding.resolved || binding.size != sizeof(void*)) {
        runtime::AssignErrorView(error, kPointerUnresolved);
        return false;
    }
    std::uintptr_t address = 0;
    // The second sum checks the end of the value as well as its start: an address of
    // 0xFFFFFFFFFFFFFFFC passes the first test, but adding 8 wraps to 4. These tests are plain
    // arithmetic, so the caller must still pass a live object.
    if (object == nullptr || !OffsetAddress(object, binding.offset, address) ||
        address + sizeof(void*) < address) {
        runtime::AssignErrorView(error, kPointerUnreadable);
        return false;
    }
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(value));
    return true;
}

// Computes where an embedded structure lies without reading it. A null object and an offset that
// wraps share the "unreadable" text, while a field the schema did not resolve has its own.
bool TrainingBotGlowService::InlineField(const void* object, std::size_t index, const void*& inner,
                                         std::string& error) const noexcept {
    switch (LocateTrainingInlineField(fields_, index, object, inner)) {
        case TrainingInlineLookup::kFound:
            return true;
        case TrainingInlineLookup::kUnresolved:
            runtime::AssignErrorView(error, kInlineUnresolved);
            return false;
        case TrainingInlineLookup::kNullBase:
        case TrainingInlineLookup::kWraps:
            break;
    }
    runtime::AssignErrorView(error, kInlineUnreadable);
    return false;
}

void TrainingBotGlowService::ClearIdentityFlag(void* entity) const noexcept {
    // The entity system writes it only on the audited engine2; server.dll must be audited too.
    if (lifecycle_->Binding().buildDigestMatched) {
        static_cast<void>(entitySystem_->ClearIdentityFlags(entity, kProxyIdentityFlag));
    }
}

void TrainingBotGlowService::RemoveEntryOf(std::string_view owner_name,
                                           const players::PlayerRef& bot) noexcept {
    const std::ptrdiff_t found = FindEntry(owner_name, bot);
    // Having no entry is normal here, since Apply calls this for a dead bot whether or not it was
    // glowing.
    if (found >= 0) {
        RemoveAt(static_cast<std::size_t>(found));
    }
}

// Returns false in every case so that callers can record the text and leave in one statement. An
// empty text is stored in lastError_ as the general failure message.
bool TrainingBotGlowService::Fail(std::string_view text, std::string& error) noexcept {
    runtime::AssignErrorView(lastError_, text.empty() ? kOperationFailed : text);
    // Callers often pass error as both arguments. Equal data pointers mean the text is already in
    // place, so the string is not assigned from a view of itself.
    if (text.data() != error.data()) {
        runtime::AssignErrorView(error, text);
    }
    return false;
}

}  // namespace vorelix::training
