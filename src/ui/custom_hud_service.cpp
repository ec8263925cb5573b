/*
 * Opens custom HUD layout entities, changes them per player slot and reports clicks on them to
 * subscribers. Prepare resolves the engine functions and the layout field, publishes the service
 * and enables a hook on the engine's message filter; Reset undoes this, hook first. OpenLayout
 * keeps each opened entity's token in `layouts_`, and the setters look the handle up again on each
 * call. Clicks run from OnFilterMessage through RouteClick to DispatchClick, which calls the
 * subscribers before the engine's own filter gets the message. The static hook body finds the
 * instance through `g_service`, so one service can be prepared at a time.
 */
#include "ui/custom_hud_service.h"

#include <google/protobuf/message.h>

#include <cstring>
#include <exception>
#include <span>
#include <utility>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_image.h"
#include "entities/entity_lifecycle_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sdk/client_messages.h"
#include "sdk/network_messages.h"
#include "ui/schema_string_pool.h"

namespace vorelix::ui {
namespace {

constexpr std::string_view kRequires =
    "Custom HUD requires the game-server module anchor, Schema, the game thread and one message "
    "adapter.";
constexpr std::string_view kNotReady = "Custom HUD requires ready services on the game thread.";
constexpr std::string_view kNotAudited =
    "Custom HUD client-message layout is not audited for engine2.dll.";
// Used when Prepare's scope or field step fails and no text has been written yet.
constexpr std::string_view kNoScope = "Custom HUD Schema scope is unavailable.";
constexpr std::string_view kNoField = "Custom HUD layout field is unavailable.";
constexpr std::string_view kNotSpawned = "Custom HUD could not write or spawn its layout.";
constexpr std::string_view kNotLive = "Custom HUD entity is no longer live.";
// Printed as 4294967295 in the received line when the packed handle matches no current entity.
constexpr std::uint32_t kNoHandleLogged = 0xFFFFFFFF;

// A missing row fails the build: the constant expression would dereference null.
constexpr const engine::CompatibilityDescriptor& kSetDialogVariable =
    *engine::FindCompatibilityDescriptor(
        "server.CCSCustomHudLayout.SetDialogVariableStringForPlayer");
constexpr const engine::CompatibilityDescriptor& kSetHasClass =
    *engine::FindCompatibilityDescriptor("server.CCSCustomHudLayout.SetHasClassForPlayer");
constexpr const engine::CompatibilityDescriptor& kSetInputCapture =
    *engine::FindCompatibilityDescriptor("server.CCSCustomHudLayout.SetInputCaptureEnabled");
constexpr const engine::CompatibilityDescriptor& kFilterMessage =
    *engine::FindCompatibilityDescriptor(
        "engine2.INetworkMessageProcessingPreFilter.FilterMessage");

// The prepared service, for the hook body.
std::atomic<CustomHudService*> g_service{nullptr};
// The hooked function's entry, kept after removal: its bytes are the engine's again.
std::atomic<void*> g_gameEntry{nullptr};

// The fallback is a fixed text, so the failure is still logged when building the console-safe copy
// throws.
void LogSubscriberFailure(const char* text) noexcept {
    try {
        runtime::Log::Printf("[VORELIX] Custom HUD click subscriber failed: %s\n",
                             runtime::ConsoleSafeText(text != nullptr ? text : "").c_str());
    } catch (...) {
        runtime::Log::Printf("[VORELIX] Custom HUD click subscriber failed unexpectedly.\n");
    }
}

// `function` is written only when the pattern resolved; on failure it keeps its value and whatever
// the resolver put in `error` is left for the caller.
bool Resolve(const engine::ModuleImage& image, const engine::CompatibilityDescriptor& descriptor,
             void*& function, std::string& error) {
    std::uintptr_t address = 0;
    std::uint64_t matches = 0;
    if (engine::CompatibilityDescriptor::ResolvePattern(
            image, descriptor, address, matches, error) != engine::PatternResolveResult::Resolved) {
        return false;
    }
    function = reinterpret_cast<void*>(address);
    return true;
}

}  // namespace

// Returns false so that a failing caller can store its sentence and leave in one statement.
bool CustomHudService::Fail(std::string_view sentence, std::string& error) noexcept {
    runtime::AssignErrorView(error, sentence);
    return false;
}

// Look-up results are gathered in locals, and the members are filled only after the last look-up
// and the hook's creation. A return before the hook is created therefore leaves the service as
// Reset left it.
bool CustomHudService::Prepare(const void* server_address, void* schema_system,
                               entities::EntityLifecycleService* lifecycle,
                               entities::EntitySystem* entity_system, os::ThreadId game_thread_id,
                               std::string& error) noexcept {
    Reset();
    error.clear();
    // Reset has just withdrawn this instance, so a non-null pointer here belongs to another
    // prepared service, and this one must not take its place.
    CustomHudService* const published = g_service.load(std::memory_order_acquire);
    if (server_address == nullptr || schema_system == nullptr || lifecycle == nullptr ||
        entity_system == nullptr || game_thread_id == 0 ||
        game_thread_id != os::CurrentThreadId() || (published != nullptr && published != this)) {
        return Fail(kRequires, error);
    }
    void* functions[3] = {};
    void* filter = nullptr;
    try {
        const std::optional<engine::ModuleImage> server =
            engine::ModuleImage::FromAddress(server_address, error);
        if (!server) {
            return false;
        }
        const std::optional<engine::ModuleImage> engine2 =
            engine::ModuleImage::FromName(std::string(kFilterMessage.module), error);
        if (!engine2) {
            return false;
        }
        std::string digestError;
        // RouteClick reads the filter and message objects through fixed virtual slots and a fixed
        // member, so the hook is tied to the engine2.dll build whose digest the descriptor holds.
        // A digest that cannot be computed and one that differs give the same sentence.
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(engine2->path, digestError);
        if (!digest || *digest != kFilterMessage.digest) {
            return Fail(kNotAudited, error);
        }
        if (!Resolve(*server, kSetDialogVariable, functions[0], error) ||
            !Resolve(*server, kSetHasClass, functions[1], error) ||
            !Resolve(*server, kSetInputCapture, functions[2], error) ||
            !Resolve(*engine2, kFilterMessage, filter, error)) {
            return false;
        }
        void* const scope = engine::FindServerTypeScope(schema_system);
        engine::SchemaFieldBinding binding;
        const engine::SchemaFieldRequest request{
            .className = "CCSCustomHudLayout",
            .fieldName = "m_strLayout",
            .expectedSize = sizeof(const char*),
            .classMissing = "Schema class is missing or invalid: ",
            .layoutInvalid = "Schema field layout is invalid: ",
            .sizeChanged = "Schema field size changed: ",
            .fieldMissing = "Required Schema field is missing: ",
        };
        // A reason already in `error`, such as the resolver's, is kept; kNoScope only fills in
        // when there is none.
        if (scope == nullptr || !engine::ResolveSchemaField(scope, request, binding, error)) {
            return error.empty() ? Fail(kNoScope, error) : false;
        }
        // The same size as the byte buffer that OpenLayout passes to Write.
        binding.size = sizeof(const char*);
        if (!hook_.Create(filter, reinterpret_cast<void*>(&OnFilterMessage), error)) {
            return false;
        }
        layoutField_ = binding;
    } catch (...) {
        // The service is not published yet at this point, so only the hook has to be taken back.
        hook_.Remove();
        return Fail(kRequires, error);
    }
    lifecycle_ = lifecycle;
    entitySystem_ = entity_system;
    gameThreadId_ = game_thread_id;
    setDialogVariable_ = reinterpret_cast<sdk::SetDialogVariableStringForPlayerFn>(functions[0]);
    setHasClass_ = reinterpret_cast<sdk::SetHasClassForPlayerFn>(functions[1]);
    setInputCapture_ = reinterpret_cast<sdk::SetInputCaptureEnabledFn>(functions[2]);
    filterMessage_ = filter;
    // The order matters: the members are set, then the saved entry, the service pointer and the
    // ready flag are stored, and only then is the hook enabled. Enabled earlier, a call could
    // arrive with neither a service nor an entry to pass the message on to.
    g_gameEntry.store(filter, std::memory_order_release);
    g_service.store(this, std::memory_order_release);
    ready_.store(true, std::memory_order_release);
    if (!hook_.Enable(error)) {
        // Fail takes a view and writes to `error`, so the text is copied out first; a view into
        // `error` itself would overlap its own target.
        const std::string sentence = error;
        Reset();
        return Fail(sentence, error);
    }
    return true;
}

void CustomHudService::Reset() noexcept {
    // The entry holds the engine's bytes again before the slot empties, so no new call finds
    // the body without its service.
    hook_.Remove();
    // Must run while `ready_`, `lifecycle_` and the thread id are still set, because CloseAt asks
    // IsReady before it removes an entity through the lifecycle.
    CloseAll();
    // The exchange clears the pointer only if it is this instance's, so resetting an unprepared
    // service leaves another one published.
    CustomHudService* expected = this;
    g_service.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    // The release functions held by hook groups share these objects, which may therefore outlive
    // the list; the cleared flag marks them as ended.
    for (const std::shared_ptr<CustomHudClickSubscriber>& subscriber : subscribers_) {
        subscriber->active.store(false, std::memory_order_release);
    }
    // Both lists' storage goes here, inside Load..Unload: the destructor, which may run at
    // library exit, then has nothing of the engine's allocator to hand back.
    std::vector<std::shared_ptr<CustomHudClickSubscriber>>().swap(subscribers_);
    std::vector<entities::EntityToken>().swap(layouts_);
    ready_.store(false, std::memory_order_release);
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    layoutField_ = {};
    gameThreadId_ = 0;
    setDialogVariable_ = nullptr;
    setHasClass_ = nullptr;
    setInputCapture_ = nullptr;
    filterMessage_ = nullptr;
}

// `ready_` is read first, with acquire, to pair with the release store in Prepare: the members
// tested after it are then seen as set. The last test makes the answer false on any thread but the
// one given to Prepare.
bool CustomHudService::IsReady() const noexcept {
    return ready_.load(std::memory_order_acquire) && lifecycle_ != nullptr &&
           lifecycle_->IsReady() && entitySystem_ != nullptr && entitySystem_->IsReady() &&
           os::CurrentThreadId() == gameThreadId_;
}

// Creates the entity, writes its layout path and spawns it, in that order, so the path is in place
// when the spawn runs. Until the final move into `layouts_` the local token owns the entity, so
// each early return after creation gives it up again.
std::optional<entities::EntityHandle> CustomHudService::OpenLayout(std::string_view owner_id,
                                                                   std::string_view layout_path,
                                                                   std::string& error) noexcept {
    error.clear();
    if (!IsReady()) {
        Fail(kNotReady, error);
        return std::nullopt;
    }
    std::optional<entities::EntityToken> token =
        lifecycle_->CreateOwned(owner_id, kLayoutDesigner, error);
    if (!token) {
        return std::nullopt;
    }
    const entities::EntityHandle handle = token->Handle();
    void* const entity = entitySystem_->IsReady() && handle != entities::kNoEntityHandle
                             ? entitySystem_->LookupHandle(handle)
                             : nullptr;
    if (entity == nullptr) {
        Fail(kNoField, error);
        return std::nullopt;
    }
    // tier0's functions as the lifecycle looked them up at Prepare: the frame that opens a
    // panel asks the system nothing about memory.
    const char* const pooled =
        SchemaStringPool::Process().Intern(layout_path, lifecycle_->BlockFunctions(), error);
    if (pooled == nullptr) {
        return std::nullopt;
    }
    // The field is a `const char*`, so what is written is the pointer's own bytes, not the path's
    // characters. The text has to outlive this call, which a pointer into the caller's
    // `layout_path` could not promise; hence the pool.
    std::uint8_t bytes[sizeof(pooled)];
    std::memcpy(bytes, &pooled, sizeof(pooled));
    const engine::SchemaWriteResult written = layoutField_.Write(entity, bytes, false);
    // The tests stop at the first failure, so a path that was not written is neither announced nor
    // spawned. Of the three calls only DispatchSpawn is given `error`; the general sentence covers
    // the cases without a text.
    if (!written.ok || !layoutField_.NotifyChanged(entity) ||
        !lifecycle_->DispatchSpawn(*token, error)) {
        if (error.empty()) {
            Fail(kNotSpawned, error);
        }
        return std::nullopt;  // the token goes, which queues the entity's release
    }
    try {
        // Moving the token into the list keeps the entity beyond this call, until CloseLayout or
        // CloseAll drops the entry.
        layouts_.push_back(std::move(*token));
    } catch (...) {
        Fail(kNotSpawned, error);
        return std::nullopt;
    }
    return handle;
}

// Looks the entity up afresh on each call instead of keeping a pointer, since the game may remove
// an entity between two calls. On null the reason is already in `error`, so the setters just
// return false.
void* CustomHudService::ResolveLiveEntity(entities::EntityHandle layout,
                                          std::string& error) const noexcept {
    error.clear();
    if (!IsReady()) {
        runtime::AssignErrorView(error, kNotReady);
        return nullptr;
    }
    void* const entity = entitySystem_->IsReady() && layout != entities::kNoEntityHandle
                             ? entitySystem_->LookupHandle(layout)
                             : nullptr;
    if (entity == nullptr) {
        runtime::AssignErrorView(error, kNotLive);
    }
    return entity;
}

bool CustomHudService::SetDialogVariable(entities::EntityHandle layout, std::int32_t slot,
                                         std::string_view panel_id, std::string_view name,
                                         std::string_view value, std::string& error) noexcept {
    void* const entity = ResolveLiveEntity(layout, error);
    if (entity == nullptr) {
        return false;
    }
    try {
        // The views need not end in NUL, while EngineString is built from a plain character
        // pointer, so each text is copied into a string first; an empty view becomes an empty C
        // string. The copies, and `panel`, which is passed by address, last until the engine
        // function has returned.
        std::string panelText(panel_id);
        std::string nameText(name);
        std::string valueText(value);
        const sdk::EngineString panel{panelText.data()};
        setDialogVariable_(entity, slot, &panel, sdk::EngineString{nameText.data()},
                           sdk::EngineString{valueText.data()});
    } catch (...) {
        // A text copy that cannot be allocated ends here and shares the not-ready sentence.
        return Fail(kNotReady, error);
    }
    return true;
}

// Works as SetDialogVariable does: the live entity first, then NUL-ended copies that last through
// the engine call.
bool CustomHudService::SetHasClass(entities::EntityHandle layout, std::int32_t slot,
                                   std::string_view panel_id, std::string_view class_name, bool on,
                                   std::string& error) noexcept {
    void* const entity = ResolveLiveEntity(layout, error);
    if (entity == nullptr) {
        return false;
    }
    try {
        std::string panelText(panel_id);
        std::string classText(class_name);
        const sdk::EngineString panel{panelText.data()};
        setHasClass_(entity, slot, &panel, sdk::EngineString{classText.data()}, on);
    } catch (...) {
        return Fail(kNotReady, error);
    }
    return true;
}

// No text is copied here, so there is no allocation to guard, and once the entity is found the
// call reports success.
bool CustomHudService::SetInputCapture(entities::EntityHandle layout, std::int32_t slot, bool on,
                                       std::string& error) noexcept {
    void* const entity = ResolveLiveEntity(layout, error);
    if (entity == nullptr) {
        return false;
    }
    setInputCapture_(entity, slot, on);
    return true;
}

// `index` must be below the list's size. When the service is not ready, for instance on another
// thread, the removal through the lifecycle is skipped and just the entry is erased. The removal's
// result is ignored because the entry goes either way.
void CustomHudService::CloseAt(std::size_t index) noexcept {
    if (IsReady()) {
        std::string ignored;
        lifecycle_->RemoveOwned(layouts_[index], ignored);
    }
    // The entry's token goes with it (nothing for a token already emptied).
    layouts_.erase(layouts_.begin() + static_cast<std::ptrdiff_t>(index));
}

// A handle that is not in the list is ignored. The loop must end after CloseAt, because the erase
// shifts the entries behind `i`.
void CustomHudService::CloseLayout(entities::EntityHandle layout) noexcept {
    for (std::size_t i = 0; i < layouts_.size(); ++i) {
        if (layouts_[i].Handle() == layout) {
            CloseAt(i);
            return;
        }
    }
}

// Working from the back, no erase has to move other entries. Each CloseAt shortens the list by one
// whether or not the removal succeeded, so the loop ends.
void CustomHudService::CloseAll() noexcept {
    while (!layouts_.empty()) {
        CloseAt(layouts_.size() - 1);
    }
}

std::uint64_t CustomHudService::SubscribeClicks(hooks::HookGroup& group,
                                                CustomHudClickCallback callback) noexcept {
    // Releasing a subscription only clears its flag. The entry itself leaves the list here, at the
    // next subscription, or in Reset.
    std::erase_if(subscribers_, [](const std::shared_ptr<CustomHudClickSubscriber>& subscriber) {
        return !subscriber->active.load(std::memory_order_acquire);
    });
    try {
        auto subscriber = std::make_shared<CustomHudClickSubscriber>();
        subscriber->callback = std::move(callback);
        // The release function captures the shared subscriber and not the service, so it touches
        // neither the list nor `this` and still works after the service has been reset.
        const std::uint64_t id = group.Add(
            [subscriber]() noexcept { subscriber->active.store(false, std::memory_order_release); },
            subscriber);
        if (id == 0) {
            return 0;
        }
        try {
            subscribers_.push_back(std::move(subscriber));
        } catch (...) {
            // The list could not grow, so the group's entry is withdrawn; otherwise the group
            // would hold a subscription that receives no clicks.
            group.Remove(id);
            return 0;
        }
        return id;
    } catch (...) {
        return 0;
    }
}

// Clicks are only observed. Whatever RouteClick finds, the engine's function gets the same three
// arguments afterwards and its result is returned unchanged.
bool VORELIX_GAME_CALL CustomHudService::OnFilterMessage(void* pre_filter, void* message,
                                                         void* extra) noexcept {
    CustomHudService* const service = g_service.load(std::memory_order_acquire);
    void* function = nullptr;
    if (service != nullptr) {
        service->RouteClick(pre_filter, message);
        function = service->hook_.CallThrough();
    }
    if (function == nullptr) {
        // Removed meanwhile: the entry holds the engine's own bytes again.
        function = g_gameEntry.load(std::memory_order_acquire);
    }
    return reinterpret_cast<sdk::FilterMessageFn>(function)(pre_filter, message, extra);
}

void CustomHudService::RouteClick(const void* pre_filter, void* message) noexcept {
    if (!ready_.load(std::memory_order_acquire) || pre_filter == nullptr || message == nullptr) {
        return;
    }
    try {
        const auto* metadata = sdk::CallVirtual<const sdk::NetMessageMetadata*>(
            message, sdk::client_message_slot::kGetNetMessageMetadata);
        // The hook sees other client messages too, so the id is tested before the payload is
        // fetched, and other ids leave without a log line.
        if (metadata == nullptr ||
            (metadata->messageId != sdk::client_message_id::kUserMessage &&
             metadata->messageId != sdk::client_message_id::kCustomHudClicked)) {
            return;
        }
        const std::int32_t slot =
            static_cast<const sdk::NetworkMessagePreFilter*>(pre_filter)->playerSlot;
        auto* const payload = sdk::CallVirtual<google::protobuf::Message*>(
            message, sdk::client_message_slot::kGetProtobufMessage);
        if (payload == nullptr) {
            return;
        }
        // Both must outlive the DispatchClick call below, because the button in `routed.fields`
        // may view either of them.
        std::unique_ptr<google::protobuf::Message> fresh;
        std::string scratch;
        const RoutedClickMessage routed =
            ReadClickMessage(metadata->messageId, *payload, fresh, scratch);
        switch (routed.kind) {
            case ClickMessageKind::kNone:
                return;
            // Only the user-message route gives this kind, hence the fixed route word. A direct
            // message of another shape is kNone and leaves no log line.
            case ClickMessageKind::kUnparsable:
                runtime::Log::Printf(
                    "[VORELIX] Custom HUD click rejected slot=%d route=wrapped "
                    "reason=protobuf-parse\n",
                    slot);
                return;
            case ClickMessageKind::kDirect:
            case ClickMessageKind::kWrapped:
                DispatchClick(slot, routed.fields, RouteName(routed.kind));
                return;
        }
    } catch (...) {
        runtime::Log::Printf("[VORELIX] Custom HUD click dispatch failed unexpectedly.\n");
    }
}

// Turns the packed handle into a full one, logs the click, then calls the subscribers. The
// received line is written before the entity is resolved, so a click that names no live entity
// leaves two lines: received, then rejected.
void CustomHudService::DispatchClick(std::int32_t slot, const CustomHudClickFields& fields,
                                     const char* route) noexcept {
    const std::uint32_t packed = fields.packed;
    // A plain value and flag: g++ 12 reports an optional here as maybe uninitialized at -O1.
    bool valid = false;
    entities::EntityHandle handle = 0;
    // Without the test against kNoPackedLayout, the value 0xFFFFFF would be taken as index 16383
    // with serial 1023.
    if (entitySystem_ != nullptr && packed != kNoPackedLayout) {
        const std::optional<entities::EntityHandle> current =
            entitySystem_->HandleAtIndex(packed & kPackedIndexMask);
        // The index finds the entity there now, and the serial tells whether it is still the
        // clicked one. Packed 82220 is index 300 with serial 5 (5 * 16384 + 300). A current handle
        // of 164140 (5 * 32768 + 300) has serial 5 and matches; after a replacement with serial 6
        // the handle is 196908 and the click is rejected.
        if (current && PackedSerialMatches(packed, *current)) {
            handle = *current;
            valid = true;
        }
    }
    std::string button;
    try {
        // Only the log line uses this text; subscribers get the button as the client sent it. If
        // the conversion fails, the line shows an empty button and the click still goes on.
        button = runtime::ConsoleSafeText(fields.button);
    } catch (...) {
        button.clear();
    }
    runtime::Log::Printf(
        "[VORELIX] Custom HUD click received slot=%d packedHandle=%u handle=%u route=%s "
        "button=%s\n",
        slot, packed, valid ? handle : kNoHandleLogged, route, button.c_str());
    // `valid` is set only when `entitySystem_` is not null, so it has to be tested before the
    // pointer is used.
    if (valid && entitySystem_->IsReady() && entitySystem_->Resolve(handle) != nullptr) {
        const CustomHudClick click{slot, handle, entitySystem_->MapGeneration(), fields.button};
        // By index over the list as it stands at each step: a callback may subscribe or release.
        for (std::size_t i = 0; i < subscribers_.size(); ++i) {
            // The copied pointer keeps the subscriber and its callback alive during the call, even
            // if that callback subscribes again and so drops this entry or moves the list's
            // storage.
            const std::shared_ptr<CustomHudClickSubscriber> subscriber = subscribers_[i];
            // The flag is tested right before the call, so a subscriber released by an earlier
            // callback of the same click is skipped.
            if (!subscriber->active.load(std::memory_order_acquire) || !subscriber->callback) {
                continue;
            }
            // Each call has its own handlers, so one failing subscriber does not keep the click
            // from those after it.
            try {
                subscriber->callback(click);
            } catch (const std::exception& failure) {
                LogSubscriberFailure(failure.what());
            } catch (...) {
                runtime::Log::Printf(
                    "[VORELIX] Custom HUD click subscriber failed unexpectedly.\n");
            }
        }
        return;
    }
    runtime::Log::Printf(
        "[VORELIX] Custom HUD click rejected slot=%d packedHandle=%u "
        "reason=invalid-packed-entity\n",
        slot, packed);
}

}  // namespace vorelix::ui
