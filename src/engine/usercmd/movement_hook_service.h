#pragma once
// MovementHookService: the detours on RunCommand (virtual slot 25) of the player's and the
// observer's movement services, through which every command a client sends passes before the
// game simulates it, and the structural probe that proves the command layout on the first
// commands.
//
// The command object is the game's own and its layout is not published: the service trusts
// it only on the audited server.dll build whose Schema places CInButtonState::m_pButtonStates
// at 8 (Prepare), and, once the detours are live, only after the probe has watched the first
// commands: every accepted one must carry a button-state header inside server.dll; 8 accepted
// commands with 4 command-number changes and one button-word change validate the layout, 16
// rejected commands in a row fail it. While the probe runs, a rejected command reaches no
// consumer; once it failed, none does (the layout is in doubt) until the game frame removes the
// detours. Every command, whatever it is, reaches the game's RunCommand after the consumers;
// a filter that throws does not ask for the pawn, and a consumer that throws ends its
// command's consumers (no write-back) without stopping the command.
//
// Life cycle: unprepared (construction, Reset) -> prepared (Prepare true, status 0) ->
// installed (the install probe publishes the service and installs both detours: InstallHooks)
// -> validated, or failed -> removed (DisableAfterProbeFailure, status 9). A failed Prepare
// leaves the service unprepared; Reset (and the destructor) removes both detours and withdraws
// the published service.
//
// Threads: Prepare, the binding, the installer's calls, DisableAfterProbeFailure and Reset run
// on the game thread. The detours run on the thread that simulates commands (counted apart
// when it is not the stored game thread), take no lock and allocate nothing; counters and the
// probe memory are atomics, so GetStatus from the game thread sees whole values. The service is
// published with release order before the detours go live and withdrawn only after they are
// removed, so a running detour always finds it. Nothing here throws.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/hooks/native_hook.h"
#include "engine/pe/module_image.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "os/thread.h"
#include "sdk/game_abi.h"

namespace vorelix::engine {
class PlayerSchema;
}  // namespace vorelix::engine

namespace vorelix::movement {

// The status byte (what the capability code is mapped from).
enum class MovementHookCode : std::uint8_t {
    kReady = 0,             // prepared and not installed yet, or installed
    kModuleMissing = 1,     // the server module image could not be opened
    kDigestFailed = 2,      // server.dll's digest could not be computed
    kNotAudited = 3,        // server.dll is not the audited build
    kLayoutMismatch = 4,    // the Schema's button-state layout is not the compiled-in one
    kPawnMissing = 5,       // installer: pawn or movement services missing or unreadable
    kTableInvalid = 6,      // installer: a movement-services table unreadable or unresolved
    kTargetNotAudited = 7,  // installer: a RunCommand slot holds no audited target
    kInstallFailed = 8,     // installer: no native runtime, or a detour failed to install
    kProbeFailed = 9,       // the game frame acted on the failed probe
};

// Structural probe results; the detour produces 0, 1, 2 and 5.
enum class UserCmdProbeResult : std::uint8_t {
    kSuccess = 0,
    kNullCommand = 1,
    kButtonStatesOffsetInvalid = 2,
    kCommandNumberUnreadable = 3,
    kHeaderUnreadable = 4,
    kHeaderInvalid = 5,
    kButtonStateUnreadable = 6,
};

// GetStatus's copy, fields in the order the service lists them.
struct MovementHookStatus {
    std::uint8_t status = 0;
    bool serverModuleFound = false;
    bool serverAudited = false;
    bool commandLayoutAccepted = false;
    bool schemaBindingAccepted = false;
    bool movementServicesResolved = false;
    bool movementServicesTableReadable = false;
    bool hookTargetsAudited = false;

    bool hooksLive = false;  // both hooks hold a trampoline and are enabled
    bool observerHookLive = false;

    bool seenValidCommand = false;
    bool validated = false;
    bool failed = false;
    bool buttonChangeObserved = false;

    std::int64_t buttonStatesOffset = -1;
    const void* movementServices = nullptr;
    const void* movementServicesTable = nullptr;
    std::uintptr_t playerTarget = 0;
    std::uintptr_t observerTarget = 0;

    std::uint64_t lastButtonStateHeader = 0;

    std::uint64_t calls = 0;
    std::uint64_t validObservations = 0;
    std::uint64_t rejectedObservations = 0;
    std::uint64_t consecutiveRejections = 0;
    std::uint64_t acceptedObservations = 0;
    std::uint64_t commandNumberChanges = 0;
    std::uint64_t buttonWordChanges = 0;
    std::uint64_t gameThreadCalls = 0;

    std::int32_t lastCommandNumber = 0;
    std::array<std::uint64_t, 3> lastButtons{};

    std::uint8_t lastProbeResult = 1;
};

// The consumers. `services` is the movement-services object as an opaque key for the pawn.
using UserCmdFilterFn = bool (*)(void* context, std::uint64_t services);
using UserCmdObserveFn = void (*)(void* context, std::uint64_t services,
                                  const UserCmdSnapshot& snapshot);
// True asks for the snapshot's three button words to be written back into the command.
using UserCmdOverrideFn = bool (*)(void* context, std::uint64_t services,
                                   UserCmdSnapshot& snapshot);

// The game's RunCommand: (movement services, command).
using RunCommandFn = void(VORELIX_GAME_CALL*)(void* services, void* command);

class MovementHookService {
  public:
    // The virtual slot of RunCommand in both movement-services classes, and its byte offset.
    static constexpr std::size_t kRunCommandSlot = 25;
    static constexpr std::size_t kRunCommandSlotOffset = kRunCommandSlot * sizeof(void*);
    // The compiled-in command layout.
    static constexpr std::uint64_t kMessageOffset = 16;
    static constexpr std::uint64_t kCommandNumberOffset = 8;
    static constexpr std::uint64_t kButtonStateOffset = 88;
    static constexpr std::int64_t kButtonStatesFieldOffset = 8;
    // Probe thresholds.
    static constexpr std::uint64_t kRejectionsToFail = 16;
    static constexpr std::uint64_t kAcceptedToValidate = 8;
    static constexpr std::uint64_t kNumberChangesToValidate = 4;

    static constexpr std::string_view kNotAuditedError =
        "RunCommand hook is blocked because server.dll has not been audited for this fixed "
        "vtable descriptor.";
    static constexpr std::string_view kLayoutError =
        "The generated RunCommand/CUserCmd layout does not match SchemaSystem "
        "CInButtonState::m_pButtonStates.";

    MovementHookService() = default;
    MovementHookService(const MovementHookService&) = delete;
    MovementHookService& operator=(const MovementHookService&) = delete;
    ~MovementHookService();

    // Reset, then: the image of the module holding `server_module_address` (any address in
    // server.dll), its digest equal to the audited one, and `player_schema`'s resolved
    // CInButtonState::m_pButtonStates at offset 8. False with the status set (1-4) and one
    // sentence in `error` (the image's own sentence for 1, the digest's for 2).
    bool Prepare(const void* server_module_address, os::ThreadId game_thread_id,
                 const engine::PlayerSchema* player_schema, std::string& error) noexcept;

    // With a context: binds the three; a null context (or function) clears all three.
    void BindInputObserver(UserCmdFilterFn filter, UserCmdObserveFn observe,
                           void* context) noexcept;
    void BindBotCommandOverride(UserCmdFilterFn filter, UserCmdOverrideFn override_fn,
                                void* context) noexcept;

    // Removes both detours, withdraws the published service if it is this one, clears the
    // bindings, the image record, the thread, status, flags, the installer's fields, counters
    // and probe memory; the last probe result goes back to 1.
    void Reset() noexcept;

    MovementHookStatus GetStatus() const noexcept;
    // The probe has passed or failed closed: what the game frame waits for before it reads
    // the whole status. Two relaxed loads.
    bool HasProbeVerdict() const noexcept {
        return validated_.load(std::memory_order_relaxed) ||
               failed_.load(std::memory_order_relaxed);
    }

    // ---- The installer's part (the install probe; game thread) ----

    // Prepared (Prepare succeeded) and the status still 0.
    bool IsReadyToInstall() const noexcept;
    std::uint8_t StatusCode() const noexcept { return status_; }
    // Sets the status byte (the installer's 5-8).
    void SetStatusCode(MovementHookCode code) noexcept;
    // server.dll's image as Prepare found it; empty when unprepared.
    const std::optional<engine::ModuleImage>& ServerImage() const noexcept { return serverImage_; }
    // The movement-services object whose table the installer read (step: services resolved).
    void RecordMovementServices(const void* services) noexcept;
    // The player movement-services table, read and found inside server.dll.
    void RecordPlayerTable(const void* table) noexcept;
    // Both audited RunCommand targets; marks the observer resolved and the targets audited.
    void RecordTargets(std::uintptr_t player_target, std::uintptr_t observer_target) noexcept;
    // Publishes the service, then installs the player detour on `player_table`'s slot 25 and
    // the observer detour on `observer_table`'s, through the native runtime `runtime`. Both:
    // status 0, true. Otherwise neither stays, the service is withdrawn, status 8, false with
    // the hook's sentence in `error`.
    bool InstallHooks(void* runtime, void** player_table, void** observer_table,
                      std::string& error) noexcept;
    // Both detours installed and enabled.
    bool HooksInstalled() const noexcept;

    // The game frame's part of the failed verdict, in this order: both detours removed, the
    // published service withdrawn (only if it is this one), status 9.
    void DisableAfterProbeFailure() noexcept;

    // ---- The detours ----

    // The published service, or null (acquire).
    static MovementHookService* Published() noexcept;
    // The two hook bodies with the game's signature of RunCommand.
    static VORELIX_GAME_CALL void PlayerRunCommand(void* services, void* command);
    static VORELIX_GAME_CALL void ObserverRunCommand(void* services, void* command);
    // The probe, the consumers and the write-back, then `trampoline(services, command)`.
    void OnRunCommand(void* services, void* command, RunCommandFn trampoline) noexcept;

    const engine::NativeHook& PlayerHook() const noexcept { return playerHook_; }
    const engine::NativeHook& ObserverHook() const noexcept { return observerHook_; }

  private:
    struct Consumer {
        UserCmdFilterFn filter = nullptr;
        void* function = nullptr;
        void* context = nullptr;
    };

    static std::atomic<MovementHookService*> published_;

    // Bound, and its filter absent or answering true for `key`.
    static bool Armed(const Consumer& consumer, std::uint64_t key) noexcept;
    void Publish() noexcept;
    void Withdraw() noexcept;
    void RemoveHooks() noexcept;
    // The probe's step for one command; true when the command may reach the consumers.
    bool Probe(UserCmdProbeResult basic, const UserCmdSnapshot& snapshot) noexcept;

    std::optional<engine::ModuleImage> serverImage_;
    engine::NativeHook playerHook_;
    engine::NativeHook observerHook_;
    os::ThreadId gameThread_ = 0;

    std::uint8_t status_ = 0;
    bool prepared_ = false;
    bool serverModuleFound_ = false;
    bool serverAudited_ = false;
    bool layoutAccepted_ = false;  // both layout flags
    bool movementServicesResolved_ = false;
    bool tableReadable_ = false;
    bool targetsAudited_ = false;

    const void* movementServices_ = nullptr;
    const void* movementServicesTable_ = nullptr;
    std::uintptr_t playerTarget_ = 0;
    std::uintptr_t observerTarget_ = 0;
    std::int64_t buttonStatesOffset_ = -1;

    std::atomic<std::uint64_t> calls_{0};
    std::atomic<std::uint64_t> valid_{0};
    std::atomic<std::uint64_t> rejected_{0};
    std::atomic<std::uint64_t> consecutiveRejected_{0};
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::uint64_t> numberChanges_{0};
    std::atomic<std::uint64_t> buttonChanges_{0};
    std::atomic<std::uint64_t> gameThreadCalls_{0};

    std::atomic<std::int32_t> lastCommandNumber_{0};
    std::atomic<std::uint64_t> lastHeader_{0};
    std::array<std::atomic<std::uint64_t>, 3> lastButtons_{};
    std::atomic<bool> hasPrevious_{false};
    std::atomic<std::int32_t> previousCommandNumber_{0};
    std::array<std::atomic<std::uint64_t>, 3> previousButtons_{};

    std::atomic<bool> seenValid_{false};
    std::atomic<bool> validated_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint8_t> lastResult_{1};

    Consumer observer_;
    Consumer override_;
};

}  // namespace vorelix::movement
