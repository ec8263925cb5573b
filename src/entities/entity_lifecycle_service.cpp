/*
 * Creates, spawns and removes server entities through functions bound by byte pattern, and tracks
 * the owned ones through shared token states. Prepare binds the functions, but calls are refused
 * until BeginMapGeneration supplies a nonzero generation. CreateOwned lists a state in owned_ and
 * hands out a token to it; RemoveOwned, DrainReleaseQueue or ReleaseAll later retires that state.
 * Releases queued by tokens wait behind a mutex until the game thread drains them, while the list
 * and its counts are changed without a lock. Reset undoes everything and has to release entities
 * before it clears the bindings.
 */
#include "entities/entity_lifecycle_service.h"

#include <array>
#include <deque>
#include <mutex>
#include <utility>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_export.h"
#include "runtime/assign_error.h"
#include "sdk/string_token.h"
#include "sdk/tier0_memory.h"

namespace vorelix::entities {
namespace {

namespace status = entity_lifecycle_status;

constexpr std::size_t kMaxIdentifierLength = 64;
constexpr std::size_t kMaxPathLength = 256;
constexpr std::string_view kModelKey = "model";

constexpr std::string_view kNotActiveCreate =
    "Entity creation requires an active map on the game thread.";
constexpr std::string_view kStaleHandleSpawn = "DispatchSpawn rejected a stale entity handle.";
constexpr std::string_view kInactiveGeneration =
    "Owned entity belongs to an inactive map generation.";

// Plain ASCII ranges, so the answer does not depend on the locale.
constexpr bool IsIdentifierCharacter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Accepts 1 to 64 characters: "prop_dynamic" passes, while "a b" fails on the space and "a/b" on
// the slash.
constexpr bool IsBoundedIdentifier(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxIdentifierLength) {
        return false;
    }
    for (const char c : text) {
        if (!IsIdentifierCharacter(c)) {
            return false;
        }
    }
    return true;
}

// Accepts 1 to 256 identifier characters or forward slashes: "models/box.vmdl" passes, while a
// backslash, a colon or a space is refused.
constexpr bool IsBoundedPath(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxPathLength) {
        return false;
    }
    for (const char c : text) {
        if (!IsIdentifierCharacter(c) && c != '/') {
            return false;
        }
    }
    return true;
}

// A NUL-terminated copy of a bounded text, without touching the heap.
template <std::size_t N>
struct BoundedCString {
    // The terminator lands at the shorter of the text's length and N. With N = 64, a 64-character
    // text fills indexes 0 to 63 and ends at 64, the last of the 65 elements. Longer text would be
    // cut silently, so callers check the bound first.
    explicit BoundedCString(std::string_view text) noexcept {
        text.copy(chars.data(), N);
        chars[text.size() < N ? text.size() : N] = '\0';
    }
    const char* c_str() const noexcept { return chars.data(); }
    std::array<char, N + 1> chars{};
};

// Drops the service's reference on the key-values object however the spawn ends.
struct KeyValuesReference {
    // Null means there is nothing to release, which covers a failed create.
    sdk::EntityKeyValues* values = nullptr;
    ~KeyValuesReference() {
        if (values != nullptr) {
            sdk::EntityKeyValuesRelease(values);
        }
    }
};

// Registers the key's symbol with tier0 (as the game's key-value routines do) and sets it.
bool SetStringKeyValue(sdk::EntityKeyValues* values, std::string_view key, std::string_view value,
                       sdk::RegisterStringTokenFn registrar) noexcept {
    // One hash goes to both the registrar and the setter, so the registered name and the stored
    // key agree. Without a registrar the value is still set; the name is just not registered.
    const std::uint32_t hash = sdk::StringTokenHash(key);
    if (registrar != nullptr) {
        const BoundedCString<kMaxIdentifierLength> name(key);
        registrar(hash, name.c_str(), 0, true);
    }
    return sdk::EntityKeyValuesSetString(values, hash, value);
}

// The lookup's error text is dropped because registration is optional: null tells
// SetStringKeyValue to skip it, and a spawn goes on.
sdk::RegisterStringTokenFn FindStringTokenRegistrar() noexcept {
    try {
        std::string error;
        return reinterpret_cast<sdk::RegisterStringTokenFn>(
            engine::FindModuleExport(sdk::kTier0Module, sdk::kRegisterStringTokenExport, error));
    } catch (...) {
        return nullptr;
    }
}

// Meant for failures only: the default branch turns every other result, Resolved included, into
// kNotExecutable.
std::uint8_t PatternStatus(engine::PatternResolveResult result) noexcept {
    switch (result) {
        case engine::PatternResolveResult::InvalidPattern:
            return status::kInvalidPattern;
        case engine::PatternResolveResult::CountMismatch:
            return status::kMatchCount;
        default:
            return status::kNotExecutable;
    }
}

}  // namespace

EngineBlockFunctions EngineBlockFunctions::FromTier0() noexcept {
    EngineBlockFunctions functions;
    try {
        std::string error;
        functions.allocate = reinterpret_cast<sdk::MemAllocAllocFn>(
            engine::FindModuleExport(sdk::kTier0Module, sdk::kMemAllocAllocExport, error));
        functions.release = reinterpret_cast<sdk::MemAllocFreeFn>(
            engine::FindModuleExport(sdk::kTier0Module, sdk::kMemAllocFreeExport, error));
    } catch (...) {
        functions = {};
    }
    // EngineBlockAllocator uses the pair only when both are present, so half a pair is cleared to
    // make the fallback plain to see.
    if (functions.allocate == nullptr || functions.release == nullptr) {
        functions = {};
    }
    return functions;
}

// Off the game thread, Reset can only flag the owned states as released; their entities are then
// not removed here.
EntityLifecycleService::~EntityLifecycleService() {
    Reset();
}

// Returns false so that bool methods can return its result directly. The last refusal stays in
// status_ until a later success or Reset writes kReady.
bool EntityLifecycleService::Refuse(std::uint8_t new_status, std::string_view sentence,
                                    std::string& error) noexcept {
    status_ = new_status;
    ++counters_.refusedCalls;
    runtime::AssignErrorView(error, sentence);
    return false;
}

// A zero gameThread_ means not prepared, and no thread then counts as the game thread.
bool EntityLifecycleService::OnGameThread() const noexcept {
    return gameThread_ != 0 && os::CurrentThreadId() == gameThread_;
}

bool EntityLifecycleService::Operational() const noexcept {
    return IsReady() && OnGameThread();
}

// Binds the four functions and builds the release queue. Success does not make the service ready
// yet: mapGeneration_ is still 0 after Reset, and IsReady also needs a non-null entity_system,
// which is not checked here.
bool EntityLifecycleService::Prepare(const void* server_interface, EntitySystem* entity_system,
                                     os::ThreadId game_thread, std::string& error) noexcept {
    // Releases whatever an earlier binding still owned, while its function pointers are in place.
    Reset();
    error.clear();
    // An empty sentence keeps the text a callee has already written to error.
    const auto fail = [&](std::uint8_t new_status, std::string_view sentence) {
        status_ = new_status;
        if (!sentence.empty()) {
            runtime::AssignErrorView(error, sentence);
        }
        return false;
    };
    if (game_thread == 0) {
        return fail(status::kNoGameThread, "Entity lifecycle requires the game thread identity.");
    }
    try {
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_interface, error);
        if (!image) {
            return fail(status::kServerLibrary, {});
        }
        binding_.serverLibraryLocated = true;
        // Kept apart from error because the digest is informative: a failure or a mismatch only
        // leaves buildDigestMatched false, and binding goes on.
        std::string digestError;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, digestError);

        using engine::CompatibilityDescriptor;
        const std::array<const CompatibilityDescriptor*, 4> rows = {
            engine::FindCompatibilityDescriptor("server.UTIL.CreateEntityByName"),
            engine::FindCompatibilityDescriptor("server.CBaseEntity.DispatchSpawn"),
            engine::FindCompatibilityDescriptor("server.CBaseModelEntity.SetModel"),
            engine::FindCompatibilityDescriptor("server.UTIL.Remove"),
        };
        for (const CompatibilityDescriptor* row : rows) {
            // The null test comes first, so rows[0] is known to be valid before its digest is
            // read, on the first pass as well.
            if (row == nullptr || row->digest != rows[0]->digest) {
                return fail(status::kInconsistentDigests,
                            "The built-in entity lifecycle signatures are bound to inconsistent "
                            "server.dll hashes.");
            }
        }
        binding_.buildDigestMatched = digest && digest->size() == 64 && *digest == rows[0]->digest;

        // These arrays run parallel to rows: index 0 is create, 1 spawn, 2 set model, 3 remove. A
        // new row needs its entry at the same index in each, and kSetModelRow must follow if the
        // order changes.
        std::array<std::uintptr_t, 4> addresses{};
        std::array<bool*, 4> bound = {&binding_.createBound, &binding_.spawnBound,
                                      &binding_.setModelBound, &binding_.removeBound};
        std::array<std::uint64_t*, 4> offsets = {&binding_.createOffset, &binding_.spawnOffset,
                                                 &binding_.setModelOffset, &binding_.removeOffset};
        std::array<std::uint64_t*, 4> match_counts = {
            &binding_.createMatches, &binding_.spawnMatches, &binding_.setModelMatches,
            &binding_.removeMatches};
        constexpr std::size_t kSetModelRow = 2;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::uint64_t matches = 0;
            const engine::PatternResolveResult result = CompatibilityDescriptor::ResolvePattern(
                *image, *rows[i], addresses[i], matches, error);
            *match_counts[i] = matches;
            // The match count is recorded before this test, so binding_ shows it for a failed row
            // too.
            if (result != engine::PatternResolveResult::Resolved) {
                if (i == kSetModelRow) {
                    // Costs SetModel alone.
                    error.clear();
                    addresses[i] = 0;
                    continue;
                }
                // ResolvePattern has the caller's error string, so only the status is set here.
                // Bindings of earlier rows stay in binding_ for diagnosis, but no function pointer
                // has been assigned yet.
                status_ = PatternStatus(result);
                return false;
            }
            *bound[i] = true;
            *offsets[i] = addresses[i] - image->base;
        }
        // Assigned together after the loop, so a missing required function leaves all four null. A
        // skipped SetModel row has address 0 and becomes a null pointer.
        create_ = reinterpret_cast<sdk::CreateEntityByNameFn>(addresses[0]);
        spawn_ = reinterpret_cast<sdk::DispatchSpawnFn>(addresses[1]);
        setModel_ = reinterpret_cast<sdk::SetModelFn>(addresses[2]);
        remove_ = reinterpret_cast<sdk::RemoveEntityFn>(addresses[3]);
        blocks_ = EngineBlockFunctions::FromTier0();
        queue_ = std::allocate_shared<EntityReleaseQueue>(
            EngineBlockAllocator<EntityReleaseQueue>(blocks_));
        // Room for both caps is taken up front, so listing a new state within them does not have
        // to grow the vector.
        owned_.reserve(kMaxOwnedEntities + kMaxOwnedHudLayouts);
        // Moved last, since the loop above still reads the image and its base.
        serverImage_ = std::move(image);
    } catch (...) {
        // Read before Reset, which puts status_ back to kReady.
        const std::uint8_t failed = status_ != status::kReady ? status_ : status::kServerLibrary;
        Reset();
        return fail(failed, "Entity lifecycle preparation ran out of memory.");
    }
    entitySystem_ = entity_system;
    gameThread_ = game_thread;
    status_ = status::kReady;
    return true;
}

// setModel_ is left out because Prepare tolerates its absence; SetModel tests it by itself.
bool EntityLifecycleService::IsReady() const noexcept {
    return binding_.serverLibraryLocated && entitySystem_ != nullptr && gameThread_ != 0 &&
           create_ != nullptr && spawn_ != nullptr && remove_ != nullptr && mapGeneration_ != 0;
}

// Reads the atomic counter without taking the queue's mutex, so the number may be out of date as
// soon as it is returned.
std::uint64_t EntityLifecycleService::PendingReleases() const noexcept {
    return queue_ != nullptr ? queue_->pending.load(std::memory_order_acquire) : 0;
}

// Creates an entity and lists a state for it. Once the entity exists, each failure path removes it
// again, so no entity is left without a token to own it. The entity is not spawned here; that
// takes a DispatchSpawn call with the token.
std::optional<EntityToken> EntityLifecycleService::CreateOwned(std::string_view owner_id,
                                                               std::string_view designer_name,
                                                               std::string& error) noexcept {
    error.clear();
    if (!Operational()) {
        Refuse(status::kNotActive, kNotActiveCreate, error);
        return std::nullopt;
    }
    if (!IsBoundedIdentifier(owner_id)) {
        Refuse(status::kOwnerBounds, "Owned entity requires a bounded owner identifier.", error);
        return std::nullopt;
    }
    if (!IsBoundedIdentifier(designer_name)) {
        Refuse(status::kBounds, "Entity creation requires a bounded designer name.", error);
        return std::nullopt;
    }
    const bool hudLayout = designer_name == kHudLayoutDesigner;
    // ownedCount_ includes the HUD layouts, so 10 owned with 3 HUD layouts means 7 ordinary ones.
    // The first comparison has to come first: it keeps the unsigned subtraction from wrapping
    // round.
    const bool countsSane = hudOwnedCount_ <= ownedCount_ &&
                            ownedCount_ - hudOwnedCount_ <= kMaxOwnedEntities &&
                            hudOwnedCount_ <= kMaxOwnedHudLayouts;
    const bool room = hudLayout ? hudOwnedCount_ < kMaxOwnedHudLayouts
                                : ownedCount_ - hudOwnedCount_ < kMaxOwnedEntities;
    if (!countsSane || !room) {
        Refuse(status::kCapacity,
               hudLayout ? "Owned HUD entity capacity is exhausted."
                         : "Owned entity capacity is exhausted.",
               error);
        return std::nullopt;
    }
    // Refresh writes the error text itself, so status and counter are set by hand; Refuse would
    // replace that text.
    if (!entitySystem_->IsReady() && !entitySystem_->Refresh(error)) {
        status_ = status::kStale;
        ++counters_.refusedCalls;
        return std::nullopt;
    }
    const BoundedCString<kMaxIdentifierLength> designer(designer_name);
    ++counters_.createCalls;
    void* entity = create_(designer.c_str(), -1);
    if (entity == nullptr) {
        Refuse(status::kServerRefused, "CreateEntityByName rejected the designer name.", error);
        return std::nullopt;
    }
    // For failures after create_ has returned an entity: removes it before refusing.
    const auto removeCreated = [&](std::string_view sentence) {
        remove_(entity);
        ++counters_.entitiesRemoved;
        Refuse(status::kStale, sentence, error);
        return std::nullopt;
    };
    const std::optional<EntityHandle> handle = entitySystem_->HandleOf(entity);
    if (!handle) {
        return removeCreated("Created entity did not expose a current serial handle.");
    }
    // The handle must lead back to the same pointer, because all later work on an owned entity
    // goes through the handle and not the pointer.
    if (!entitySystem_->IsReady() || *handle == kNoEntityHandle ||
        entitySystem_->LookupHandle(*handle) != entity) {
        return removeCreated("Created entity became invalid during DispatchSpawn.");
    }
    StatePointer state;
    try {
        state =
            std::allocate_shared<EntityTokenState>(EngineBlockAllocator<EntityTokenState>(blocks_));
        state->handle = *handle;
        state->generation = mapGeneration_;
        // Taken before push_back, so it is the slot the state is about to fill. Unlist relies on
        // this index.
        state->listIndex = owned_.size();
        owner_id.copy(state->owner.data(), state->owner.size());
        // At most 64 after the identifier check, so the narrowing loses nothing.
        state->ownerLength = static_cast<std::uint8_t>(owner_id.size());
        state->hudLayout = hudLayout;
        state->queue = queue_;
        owned_.push_back(state);
    } catch (...) {
        return removeCreated("Owned entity state could not be allocated.");
    }
    // Counted only after push_back has succeeded, so a throw above leaves the counts in step with
    // the list.
    ++ownedCount_;
    if (hudLayout) {
        ++hudOwnedCount_;
    }
    status_ = status::kReady;
    return EntityToken(std::move(state));
}

// The gate for spawning with a token: null when the service is not operational, the token is
// empty, its state is released or waiting for release, or it was made under another map
// generation. It does not test whether the entity still lives; callers resolve the handle for
// that.
EntityTokenState* EntityLifecycleService::CurrentState(const EntityToken& token) const noexcept {
    EntityTokenState* state = token.state_.get();
    if (!Operational() || state == nullptr || state->released.load(std::memory_order_acquire) ||
        state->releaseRequested.load(std::memory_order_acquire) ||
        state->generation != mapGeneration_) {
        return nullptr;
    }
    return state;
}

// Callers must have checked that the handle resolves, as the result is passed on untested.
bool EntityLifecycleService::Spawn(EntityTokenState& state, sdk::EntityKeyValues* values,
                                   std::string& error) noexcept {
    void* entity = entitySystem_->Resolve(state.handle);
    spawn_(entity, values);
    ++counters_.spawnCalls;
    // Spawning runs game code that may remove the entity, so the handle is resolved again. On a
    // mismatch the token stays listed and still has to be discarded by its owner.
    if (entitySystem_->Resolve(state.handle) != entity) {
        return Refuse(status::kStale, "Owned entity became invalid during DispatchSpawn.", error);
    }
    status_ = status::kReady;
    return true;
}

bool EntityLifecycleService::DispatchSpawn(const EntityToken& token, std::string& error,
                                           std::string_view model_path) noexcept {
    error.clear();
    EntityTokenState* state = CurrentState(token);
    if (state == nullptr) {
        return Refuse(status::kStale, "DispatchSpawn requires a current owned entity token.",
                      error);
    }
    if (entitySystem_->Resolve(state->handle) == nullptr) {
        return Refuse(status::kStale, kStaleHandleSpawn, error);
    }
    if (model_path.empty()) {
        return Spawn(*state, nullptr, error);
    }
    if (!IsBoundedPath(model_path)) {
        return Refuse(status::kBounds, "DispatchSpawn requires a bounded model path.", error);
    }
    KeyValuesReference values{sdk::EntityKeyValuesCreate()};
    if (values.values == nullptr) {
        return Refuse(status::kServerRefused, "DispatchSpawn could not initialize model keyvalues.",
                      error);
    }
    // This is the reference that the guard drops on leaving the method, so the object stays alive
    // until Spawn has returned.
    sdk::EntityKeyValuesAddRef(values.values);
    if (!SetStringKeyValue(values.values, kModelKey, model_path, FindStringTokenRegistrar())) {
        return Refuse(status::kServerRefused, "DispatchSpawn could not initialize model keyvalues.",
                      error);
    }
    return Spawn(*state, values.values, error);
}

bool EntityLifecycleService::DispatchSpawnWithKeyValues(const EntityToken& token,
                                                        const EntityKeyValue* key_values,
                                                        std::size_t count,
                                                        std::string& error) noexcept {
    error.clear();
    EntityTokenState* state = CurrentState(token);
    if (state == nullptr || key_values == nullptr || count == 0 || count > kMaxKeyValues) {
        return Refuse(status::kStale,
                      "DispatchSpawn requires a current owned entity and keyvalues.", error);
    }
    if (entitySystem_->Resolve(state->handle) == nullptr) {
        return Refuse(status::kStale, kStaleHandleSpawn, error);
    }
    const std::span<const EntityKeyValue> pairs(key_values, count);
    // All pairs are checked before anything is created, so a bad one late in the list costs no
    // half-built object. Values follow the path rule: "255" passes, while "0 0 90" fails on its
    // spaces and an empty value is refused. Repeated keys are not filtered; they are set in order.
    for (const EntityKeyValue& pair : pairs) {
        if (!IsBoundedIdentifier(pair.key) || !IsBoundedPath(pair.value)) {
            return Refuse(status::kBounds, "DispatchSpawn requires bounded string keyvalues.",
                          error);
        }
    }
    constexpr std::string_view kBuildFailed =
        "DispatchSpawn could not initialize entity keyvalues.";
    KeyValuesReference values{sdk::EntityKeyValuesCreate()};
    if (values.values == nullptr) {
        return Refuse(status::kServerRefused, kBuildFailed, error);
    }
    sdk::EntityKeyValuesAddRef(values.values);
    // Looked up once for all pairs, as each lookup searches the module's exports.
    const sdk::RegisterStringTokenFn registrar = FindStringTokenRegistrar();
    for (const EntityKeyValue& pair : pairs) {
        if (!SetStringKeyValue(values.values, pair.key, pair.value, registrar)) {
            return Refuse(status::kServerRefused, kBuildFailed, error);
        }
    }
    return Spawn(*state, values.values, error);
}

// Takes a raw pointer and tests it only for null, so the caller must pass a live model entity.
// Each call ends as one success or one failure, which keeps setModelCalls equal to their sum.
bool EntityLifecycleService::SetModel(void* model_entity, std::string_view model_path,
                                      std::string& error) noexcept {
    error.clear();
    ++counters_.setModelCalls;
    const auto refuse = [&](std::uint8_t new_status, std::string_view sentence) {
        ++counters_.setModelFailures;
        ++counters_.refusedCalls;
        status_ = new_status;
        runtime::AssignErrorView(error, sentence);
        return false;
    };
    if (!Operational()) {
        return refuse(status::kNotActive, "SetModel requires an active map on the game thread.");
    }
    if (setModel_ == nullptr) {
        // Passes the current status_ back, so a missing function does not change it.
        return refuse(status_, "CBaseModelEntity::SetModel is unavailable.");
    }
    if (!IsBoundedPath(model_path)) {
        return refuse(status::kBounds, "SetModel requires a bounded model path.");
    }
    if (model_entity == nullptr) {
        return refuse(status::kStale, "CBaseModelEntity::SetModel call failed.");
    }
    const BoundedCString<kMaxPathLength> path(model_path);
    setModel_(model_entity, path.c_str());
    ++counters_.setModelSuccesses;
    status_ = status::kReady;
    return true;
}

// Removes by handle and does not touch owned_. If a token owns the same entity, its state stays
// listed until the token is removed or released, and RemoveIfLive then skips a handle that no
// longer resolves.
bool EntityLifecycleService::Remove(EntityHandle handle, std::string& error) noexcept {
    error.clear();
    ++counters_.removeCalls;
    // Unlike Refuse, this leaves status_ as it was.
    const auto refuse = [&](std::string_view sentence) {
        ++counters_.refusedCalls;
        runtime::AssignErrorView(error, sentence);
        return false;
    };
    if (!Operational()) {
        return refuse("Entity removal requires an active map on the game thread.");
    }
    void* entity = entitySystem_->Resolve(handle);
    if (entity == nullptr) {
        return refuse("Entity removal rejected a stale entity handle.");
    }
    remove_(entity);
    ++counters_.entitiesRemoved;
    status_ = status::kReady;
    return true;
}

// Needs a non-null entitySystem_ and remove_; callers establish both through IsReady or
// Operational.
void EntityLifecycleService::RemoveIfLive(const EntityTokenState& state) noexcept {
    if (void* entity = entitySystem_->Resolve(state.handle)) {
        remove_(entity);
        ++counters_.entitiesRemoved;
    }
}

// Takes a state out in constant time by moving the last entry into its slot. With five entries,
// unlisting index 1 moves entry 4 there and rewrites its listIndex to 1; unlisting index 4 just
// pops. The list may hold the last reference, so callers must keep their own StatePointer until
// this returns.
void EntityLifecycleService::Unlist(EntityTokenState& state) noexcept {
    // The slot must really hold this state; otherwise an out-of-date index would drop someone
    // else's entry.
    if (state.listIndex < owned_.size() && owned_[state.listIndex].get() == &state) {
        const std::uint64_t index = state.listIndex;
        if (index + 1 != owned_.size()) {
            owned_[index] = std::move(owned_.back());
            owned_[index]->listIndex = index;
        }
        owned_.pop_back();
    }
    // kNotListed marks a state already taken off the counts, so a second call does not lower them
    // twice.
    if (state.listIndex != EntityTokenState::kNotListed) {
        state.listIndex = EntityTokenState::kNotListed;
        ownedCount_ = ownedCount_ > 0 ? ownedCount_ - 1 : 0;
        if (state.hudLayout) {
            hudOwnedCount_ = hudOwnedCount_ > 0 ? hudOwnedCount_ - 1 : 0;
        }
    }
}

void EntityLifecycleService::Retire(EntityTokenState& state, bool removed) noexcept {
    if (removed) {
        state.releaseRequested.store(true, std::memory_order_release);
    }
    // Stored after releaseRequested with release order, so a thread that sees released through an
    // acquire load also sees the request flag.
    state.released.store(true, std::memory_order_release);
    Unlist(state);
}

// For callers with no use for the outcome; the token is emptied either way.
void EntityLifecycleService::DiscardOwned(EntityToken& token) noexcept {
    std::string scratch;
    RemoveOwned(token, scratch);
}

bool EntityLifecycleService::RemoveOwned(EntityToken& token, std::string& error) noexcept {
    error.clear();
    ++counters_.removeCalls;
    // Emptied without Release: the removal happens here, not in the drain.
    const StatePointer state = std::move(token.state_);
    if (state == nullptr) {
        ++counters_.refusedCalls;
        runtime::AssignErrorView(error, "Entity token is empty.");
        return false;
    }
    // Already retired or flagged elsewhere, so there is nothing left to do and the call counts as
    // a success.
    if (state->released.load(std::memory_order_acquire)) {
        return true;
    }
    // Under another generation the handle belongs to a different map, so the state is retired
    // without touching an entity.
    if (!Operational() || state->generation != mapGeneration_) {
        if (OnGameThread()) {
            Retire(*state, false);
        } else {
            // The list is the game thread's: it keeps the state until ReleaseAll.
            state->released.store(true, std::memory_order_release);
        }
        runtime::AssignErrorView(error, kInactiveGeneration);
        return false;
    }
    RemoveIfLive(*state);
    Retire(*state, true);
    status_ = status::kReady;
    return true;
}

// Retires up to kMaxDrainPerFrame queued states and leaves the rest for the next call. The result
// counts only states of the current generation, not the skipped or outdated ones.
std::size_t EntityLifecycleService::DrainReleaseQueue() noexcept {
    if (!HasQueuedReleases() || !OnGameThread()) {
        return 0;
    }
    std::array<StatePointer, kMaxDrainPerFrame> taken;
    std::size_t count = 0;
    {
        // The lock covers only the move out of the queue. Entities are removed after it is
        // dropped, so a release made during a removal can take the mutex without deadlock.
        const std::lock_guard lock(queue_->mutex);
        while (count < taken.size() && !queue_->states.empty()) {
            taken[count++] = std::move(queue_->states.front());
            queue_->states.pop_front();
        }
        queue_->pending.fetch_sub(count, std::memory_order_release);
    }
    std::size_t retired = 0;
    for (std::size_t i = 0; i < count; ++i) {
        EntityTokenState& state = *taken[i];
        // RemoveOwned may have retired the state after it was queued; handling it again would
        // repeat the work.
        if (state.released.load(std::memory_order_acquire) ||
            !state.releaseRequested.load(std::memory_order_acquire)) {
            continue;
        }
        if (IsReady() && state.generation == mapGeneration_) {
            RemoveIfLive(state);
            ++counters_.tokensReleased;
            Retire(state, true);
            status_ = status::kReady;
            ++retired;
        } else {
            Retire(state, false);
        }
    }
    return retired;
}

void EntityLifecycleService::ReleaseAll() noexcept {
    if (queue_ != nullptr) {
        // Declared outside the lock's scope, so the dropped states are destroyed after the mutex
        // is free. Those still listed are handled through owned_ below.
        std::deque<StatePointer> dropped;
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->accepting = false;
            dropped.swap(queue_->states);
            queue_->pending.store(0, std::memory_order_release);
        }
    }
    if (OnGameThread()) {
        const bool ready = IsReady();
        while (!owned_.empty()) {
            // A copy, not a reference: Retire pops the list's entry while the state is still in
            // use. That pop also ends the loop, so it depends on listIndex naming the last slot.
            // The released flag is not tested, so an entity whose token was flagged off-thread is
            // removed here too.
            const StatePointer state = owned_.back();
            if (ready && state->generation == mapGeneration_) {
                RemoveIfLive(*state);
                ++counters_.tokensReleased;
                Retire(*state, true);
            } else {
                Retire(*state, false);
            }
        }
    } else {
        // Off the game thread no engine function may be called, so the states are only flagged and
        // detached.
        for (const StatePointer& state : owned_) {
            state->released.store(true, std::memory_order_release);
            state->listIndex = EntityTokenState::kNotListed;
        }
    }
    owned_.clear();
    ownedCount_ = 0;
    hudOwnedCount_ = 0;
    // Makes IsReady false until the next BeginMapGeneration.
    mapGeneration_ = 0;
}

// Starts a map under a new generation; 0 would leave the service not ready. ReleaseAll must come
// first: it compares states with the old mapGeneration_ and closes the queue that is reopened
// below.
void EntityLifecycleService::BeginMapGeneration(std::uint64_t generation) noexcept {
    if (!owned_.empty()) {
        ReleaseAll();
    }
    if (queue_ != nullptr) {
        // Declared before the lock, so the old states are destroyed after the mutex is released.
        std::deque<StatePointer> dropped;
        const std::lock_guard lock(queue_->mutex);
        dropped.swap(queue_->states);
        queue_->pending.store(0, std::memory_order_release);
        queue_->accepting = true;
    }
    mapGeneration_ = generation;
    ownedCount_ = 0;
    hudOwnedCount_ = 0;
}

void EntityLifecycleService::Reset() noexcept {
    // Must run before the fields below are cleared: removal needs remove_, entitySystem_,
    // gameThread_ and the generation.
    if (!owned_.empty()) {
        ReleaseAll();
    }
    if (queue_ != nullptr) {
        // Closed before it goes: a token released meanwhile on another thread queues nothing.
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->accepting = false;
            queue_->states.clear();
            queue_->pending.store(0, std::memory_order_release);
        }
        // Outside the lock's scope, because dropping the last reference destroys the mutex.
        queue_.reset();
    }
    // Freed now, inside the plug-in's allocator window, not at destruction.
    std::vector<StatePointer>().swap(owned_);
    serverImage_.reset();
    entitySystem_ = nullptr;
    gameThread_ = 0;
    create_ = nullptr;
    spawn_ = nullptr;
    setModel_ = nullptr;
    remove_ = nullptr;
    // Blocks still in use are unaffected, as their control records carry their own copy of the
    // pair.
    blocks_ = {};
    status_ = status::kReady;
    binding_ = {};
    mapGeneration_ = 0;
    ownedCount_ = 0;
    hudOwnedCount_ = 0;
    counters_ = {};
}

}  // namespace vorelix::entities
