#include "engine/usercmd/movement_hook_service.h"

#include <cstring>
#include <limits>

#include "engine/audit/audited_game_build.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/schema/player_schema.h"

namespace vorelix::movement {
namespace {

// The player Schema table's id of CInButtonState::m_pButtonStates.
constexpr std::uint8_t kButtonStatesFieldId = 7;
constexpr std::size_t kDigestLength = 64;

constexpr std::uintptr_t kButtonWordsOffset =
    MovementHookService::kButtonStateOffset +
    static_cast<std::uintptr_t>(MovementHookService::kButtonStatesFieldOffset);
// One past the last byte the detour reads or writes of a command.
constexpr std::uintptr_t kCommandBytes = kButtonWordsOffset + 3 * sizeof(std::uint64_t);

template <class T>
T ReadAt(std::uintptr_t address) noexcept {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(T));
    return value;
}

}  // namespace

std::atomic<MovementHookService*> MovementHookService::published_{nullptr};

MovementHookService::~MovementHookService() {
    Reset();
}

bool MovementHookService::Prepare(const void* server_module_address, os::ThreadId game_thread_id,
                                  const engine::PlayerSchema* player_schema,
                                  std::string& error) noexcept {
    Reset();
    error.clear();
    gameThread_ = game_thread_id;
    try {
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_module_address, error);
        if (!image) {
            status_ = static_cast<std::uint8_t>(MovementHookCode::kModuleMissing);
            return false;
        }
        serverModuleFound_ = true;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, error);
        if (!digest) {
            status_ = static_cast<std::uint8_t>(MovementHookCode::kDigestFailed);
            return false;
        }
        if (digest->size() != kDigestLength || *digest != engine::audited::kServerDigest) {
            error.assign(kNotAuditedError);
            status_ = static_cast<std::uint8_t>(MovementHookCode::kNotAudited);
            return false;
        }
        serverAudited_ = true;
        const engine::PlayerSchemaEntry* entry =
            player_schema != nullptr ? player_schema->Entry(kButtonStatesFieldId) : nullptr;
        if (entry == nullptr || entry->fieldId != kButtonStatesFieldId || !entry->resolved ||
            entry->offset != kButtonStatesFieldOffset) {
            error.assign(kLayoutError);
            status_ = static_cast<std::uint8_t>(MovementHookCode::kLayoutMismatch);
            return false;
        }
        layoutAccepted_ = true;
        buttonStatesOffset_ = entry->offset;
        serverImage_ = std::move(image);
        prepared_ = true;
        return true;
    } catch (...) {
        // Only allocation can throw here; the image's sentence would have been set first.
        error = "RunCommand hook preparation ran out of memory.";
        status_ = static_cast<std::uint8_t>(MovementHookCode::kModuleMissing);
        return false;
    }
}

void MovementHookService::BindInputObserver(UserCmdFilterFn filter, UserCmdObserveFn observe,
                                            void* context) noexcept {
    if (context == nullptr || observe == nullptr) {
        observer_ = {};
        return;
    }
    observer_ = {filter, reinterpret_cast<void*>(observe), context};
}

void MovementHookService::BindBotCommandOverride(UserCmdFilterFn filter,
                                                 UserCmdOverrideFn override_fn,
                                                 void* context) noexcept {
    if (context == nullptr || override_fn == nullptr) {
        override_ = {};
        return;
    }
    override_ = {filter, reinterpret_cast<void*>(override_fn), context};
}

void MovementHookService::Reset() noexcept {
    // Detours go before the service is withdrawn, so a running detour always finds it.
    RemoveHooks();
    Withdraw();
    observer_ = {};
    override_ = {};
    serverImage_.reset();
    gameThread_ = 0;
    status_ = 0;
    prepared_ = false;
    serverModuleFound_ = false;
    serverAudited_ = false;
    layoutAccepted_ = false;
    movementServicesResolved_ = false;
    tableReadable_ = false;
    targetsAudited_ = false;
    movementServices_ = nullptr;
    movementServicesTable_ = nullptr;
    playerTarget_ = 0;
    observerTarget_ = 0;
    buttonStatesOffset_ = -1;
    for (auto* counter : {&calls_, &valid_, &rejected_, &consecutiveRejected_, &accepted_,
                          &numberChanges_, &buttonChanges_, &gameThreadCalls_, &lastHeader_}) {
        counter->store(0, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        lastButtons_[i].store(0, std::memory_order_relaxed);
        previousButtons_[i].store(0, std::memory_order_relaxed);
    }
    lastCommandNumber_.store(0, std::memory_order_relaxed);
    previousCommandNumber_.store(0, std::memory_order_relaxed);
    hasPrevious_.store(false, std::memory_order_relaxed);
    seenValid_.store(false, std::memory_order_relaxed);
    validated_.store(false, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    lastResult_.store(static_cast<std::uint8_t>(UserCmdProbeResult::kNullCommand),
                      std::memory_order_relaxed);
}

MovementHookStatus MovementHookService::GetStatus() const noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    MovementHookStatus status;
    status.status = status_;
    status.serverModuleFound = serverModuleFound_;
    status.serverAudited = serverAudited_;
    status.commandLayoutAccepted = layoutAccepted_;
    status.schemaBindingAccepted = layoutAccepted_;
    status.movementServicesResolved = movementServicesResolved_;
    status.movementServicesTableReadable = tableReadable_;
    status.hookTargetsAudited = targetsAudited_;
    status.observerHookLive = observerHook_.IsInstalled() && observerHook_.IsEnabled();
    status.hooksLive =
        status.observerHookLive && playerHook_.IsInstalled() && playerHook_.IsEnabled();
    status.seenValidCommand = seenValid_.load(relaxed);
    status.validated = validated_.load(relaxed);
    status.failed = failed_.load(relaxed);
    status.buttonChangeObserved = buttonChanges_.load(relaxed) != 0;
    status.buttonStatesOffset = buttonStatesOffset_;
    status.movementServices = movementServices_;
    status.movementServicesTable = movementServicesTable_;
    status.playerTarget = playerTarget_;
    status.observerTarget = observerTarget_;
    status.lastButtonStateHeader = lastHeader_.load(relaxed);
    status.calls = calls_.load(relaxed);
    status.validObservations = valid_.load(relaxed);
    status.rejectedObservations = rejected_.load(relaxed);
    status.consecutiveRejections = consecutiveRejected_.load(relaxed);
    status.acceptedObservations = accepted_.load(relaxed);
    status.commandNumberChanges = numberChanges_.load(relaxed);
    status.buttonWordChanges = buttonChanges_.load(relaxed);
    status.gameThreadCalls = gameThreadCalls_.load(relaxed);
    status.lastCommandNumber = lastCommandNumber_.load(relaxed);
    for (std::size_t i = 0; i < 3; ++i) {
        status.lastButtons[i] = lastButtons_[i].load(relaxed);
    }
    status.lastProbeResult = lastResult_.load(relaxed);
    return status;
}

bool MovementHookService::IsReadyToInstall() const noexcept {
    return prepared_ && status_ == 0;
}

void MovementHookService::SetStatusCode(MovementHookCode code) noexcept {
    status_ = static_cast<std::uint8_t>(code);
}

void MovementHookService::RecordMovementServices(const void* services) noexcept {
    movementServices_ = services;
    movementServicesResolved_ = services != nullptr;
}

void MovementHookService::RecordPlayerTable(const void* table) noexcept {
    movementServicesTable_ = table;
    tableReadable_ = table != nullptr;
}

void MovementHookService::RecordTargets(std::uintptr_t player_target,
                                        std::uintptr_t observer_target) noexcept {
    playerTarget_ = player_target;
    observerTarget_ = observer_target;
    targetsAudited_ = true;
}

bool MovementHookService::InstallHooks(void* runtime, void** player_table, void** observer_table,
                                       std::string& error) noexcept {
    // Published before either detour can run.
    Publish();
    if (playerHook_.InstallOnTable(runtime, player_table, kRunCommandSlot,
                                   reinterpret_cast<void*>(&PlayerRunCommand), error) &&
        observerHook_.InstallOnTable(runtime, observer_table, kRunCommandSlot,
                                     reinterpret_cast<void*>(&ObserverRunCommand), error)) {
        status_ = static_cast<std::uint8_t>(MovementHookCode::kReady);
        return true;
    }
    RemoveHooks();
    Withdraw();
    status_ = static_cast<std::uint8_t>(MovementHookCode::kInstallFailed);
    return false;
}

bool MovementHookService::HooksInstalled() const noexcept {
    return playerHook_.IsInstalled() && playerHook_.IsEnabled() && observerHook_.IsInstalled() &&
           observerHook_.IsEnabled();
}

void MovementHookService::DisableAfterProbeFailure() noexcept {
    RemoveHooks();
    Withdraw();
    status_ = static_cast<std::uint8_t>(MovementHookCode::kProbeFailed);
}

MovementHookService* MovementHookService::Published() noexcept {
    return published_.load(std::memory_order_acquire);
}

VORELIX_GAME_CALL void MovementHookService::PlayerRunCommand(void* services, void* command) {
    // The detour exists only while its service is published.
    MovementHookService* service = Published();
    if (service != nullptr) {
        service->OnRunCommand(services, command, service->playerHook_.Original<RunCommandFn>());
    }
}

VORELIX_GAME_CALL void MovementHookService::ObserverRunCommand(void* services, void* command) {
    MovementHookService* service = Published();
    if (service != nullptr) {
        service->OnRunCommand(services, command, service->observerHook_.Original<RunCommandFn>());
    }
}

void MovementHookService::OnRunCommand(void* services, void* command,
                                       RunCommandFn trampoline) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool failed = failed_.load(relaxed);
    const bool probing = !failed && !validated_.load(relaxed);
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    // The filters come first, before anything of the command is looked at.
    const bool observe = observer_.function != nullptr && observer_.context != nullptr &&
                         (observer_.filter == nullptr || observer_.filter(observer_.context, key));
    const bool rewrite = override_.function != nullptr && override_.context != nullptr &&
                         (override_.filter == nullptr || override_.filter(override_.context, key));
    if (!probing && !observe && !rewrite) {
        trampoline(services, command);
        return;
    }
    if (probing) {
        calls_.fetch_add(1, relaxed);
        if (os::CurrentThreadId() == gameThread_) {
            gameThreadCalls_.fetch_add(1, relaxed);
        }
    }

    UserCmdSnapshot snapshot;
    UserCmdProbeResult basic = UserCmdProbeResult::kSuccess;
    const auto address = reinterpret_cast<std::uintptr_t>(command);
    if (command == nullptr) {
        basic = UserCmdProbeResult::kNullCommand;
    } else if (buttonStatesOffset_ != kButtonStatesFieldOffset) {
        basic = UserCmdProbeResult::kButtonStatesOffsetInvalid;
    } else if (address > std::numeric_limits<std::uintptr_t>::max() - kCommandBytes) {
        basic = UserCmdProbeResult::kButtonStatesOffsetInvalid;
    } else {
        snapshot.command = command;
        snapshot.message = reinterpret_cast<google::protobuf::Message*>(address + kMessageOffset);
        snapshot.commandNumber = ReadAt<std::int32_t>(address + kCommandNumberOffset);
        snapshot.buttonStateHeader = ReadAt<std::uint64_t>(address + kButtonStateOffset);
        for (std::size_t i = 0; i < 3; ++i) {
            snapshot.buttons[i] = ReadAt<std::uint64_t>(address + kButtonWordsOffset + 8 * i);
        }
    }

    // While probing, the probe decides; after the verdict only the basic checks do, and once
    // the probe failed no command reaches a consumer: the layout is in doubt.
    const bool deliver =
        probing ? Probe(basic, snapshot) : !failed && basic == UserCmdProbeResult::kSuccess;
    if (deliver) {
        if (observe) {
            reinterpret_cast<UserCmdObserveFn>(observer_.function)(observer_.context, key,
                                                                   snapshot);
        }
        if (rewrite && reinterpret_cast<UserCmdOverrideFn>(override_.function)(override_.context,
                                                                               key, snapshot)) {
            std::memcpy(reinterpret_cast<void*>(address + kButtonWordsOffset),
                        snapshot.buttons.data(), sizeof(snapshot.buttons));
        }
    }
    trampoline(services, command);
}

bool MovementHookService::Probe(UserCmdProbeResult basic,
                                const UserCmdSnapshot& snapshot) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    UserCmdProbeResult result = basic;
    if (result == UserCmdProbeResult::kSuccess) {
        const std::uint64_t header = snapshot.buttonStateHeader;
        const bool inside = serverImage_.has_value() && serverImage_->size >= sizeof(void*) &&
                            header >= serverImage_->base &&
                            header - serverImage_->base <= serverImage_->size - sizeof(void*);
        if (!inside) {
            result = UserCmdProbeResult::kHeaderInvalid;
        }
    }
    if (result != UserCmdProbeResult::kSuccess) {
        lastResult_.store(static_cast<std::uint8_t>(result), relaxed);
        rejected_.fetch_add(1, relaxed);
        if (consecutiveRejected_.fetch_add(1, relaxed) + 1 >= kRejectionsToFail) {
            failed_.store(true, relaxed);
        }
        return false;
    }

    lastResult_.store(0, relaxed);
    seenValid_.store(true, relaxed);
    lastHeader_.store(snapshot.buttonStateHeader, relaxed);
    lastCommandNumber_.store(snapshot.commandNumber, relaxed);
    for (std::size_t i = 0; i < 3; ++i) {
        lastButtons_[i].store(snapshot.buttons[i], relaxed);
    }
    valid_.fetch_add(1, relaxed);
    consecutiveRejected_.store(0, relaxed);
    const std::uint64_t accepted = accepted_.fetch_add(1, relaxed) + 1;
    const bool hadPrevious = hasPrevious_.exchange(true, relaxed);
    const std::int32_t previousNumber =
        previousCommandNumber_.exchange(snapshot.commandNumber, relaxed);
    bool buttonsDiffer = false;
    for (std::size_t i = 0; i < 3; ++i) {
        buttonsDiffer |=
            previousButtons_[i].exchange(snapshot.buttons[i], relaxed) != snapshot.buttons[i];
    }
    if (hadPrevious && previousNumber != snapshot.commandNumber) {
        numberChanges_.fetch_add(1, relaxed);
    }
    if (hadPrevious && buttonsDiffer) {
        buttonChanges_.fetch_add(1, relaxed);
    }
    if (accepted >= kAcceptedToValidate &&
        numberChanges_.load(relaxed) >= kNumberChangesToValidate &&
        buttonChanges_.load(relaxed) != 0) {
        validated_.store(true, relaxed);
    }
    return true;
}

void MovementHookService::Publish() noexcept {
    published_.store(this, std::memory_order_release);
}

void MovementHookService::Withdraw() noexcept {
    MovementHookService* expected = this;
    published_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void MovementHookService::RemoveHooks() noexcept {
    playerHook_.Remove();
    observerHook_.Remove();
}

}  // namespace vorelix::movement
