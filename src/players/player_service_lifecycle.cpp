// PlayerService: construction, Initialize and Shutdown, the server library's bindings and the
// audited virtual-slot resolution.

#include <cstring>
#include <string>
#include <utility>

#include "engine/audit/audited_game_build.h"
#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::players {
namespace {

using engine::CompatibilityDescriptor;
using engine::EngineInterfaceId;
using engine::ModuleImage;

constexpr std::size_t kDigestLength = 64;

// The five pattern bindings, in the order Initialize resolves them.
struct PatternBinding {
    std::string_view id;
    void* PlayerService::*member;
};

}  // namespace

PlayerService::PlayerService() noexcept {
    activeSlots_.fill(-1);
}

PlayerService::~PlayerService() {
    Shutdown();
    ReleaseAuthCallback();
    serverDigest_.reset();
    serverImage_.reset();
}

void PlayerService::Initialize(const engine::EngineInterfaces* interfaces,
                               engine::ServerSideClientService* clients,
                               entities::EntitySystem* entity_system,
                               const PlayerEntityServices& entity_services,
                               const engine::PlayerSchema* player_schema,
                               os::ThreadId game_thread_id) noexcept {
    Shutdown();
    interfaces_ = interfaces;
    clients_ = clients;
    entitySystem_ = entity_system;
    entityServices_ = entity_services;
    playerSchema_ = player_schema;
    gameThreadId_ = game_thread_id;
    status_.ready =
        interfaces != nullptr && interfaces->Entry(EngineInterfaceId::kEngineServer).resolved &&
        clients != nullptr && clients->IsReady() &&
        interfaces->Entry(EngineInterfaceId::kNetworkServerService).resolved && game_thread_id != 0;

    try {
        ResetAuthCallback(std::make_unique<PlayerAuthCallback>(*this));
    } catch (...) {
        ResetAuthCallback(nullptr);
    }

    if (interfaces == nullptr || interfaces->ServerCodeAnchor() == nullptr) {
        return;
    }
    try {
        std::string error;
        std::optional<ModuleImage> image =
            ModuleImage::FromAddress(interfaces->ServerCodeAnchor(), error);
        if (!image) {
            return;
        }
        serverDigest_ = engine::CompatibilityHash::ComputeModuleDigest(image->path, error);
        if (serverDigest_ && serverDigest_->size() == kDigestLength &&
            *serverDigest_ == engine::audited::kServerDigest) {
            const std::uint64_t rva = engine::audited::kViewSnapRva;
            if (rva != 0 && rva < image->size &&
                ModuleImage::ContainsExecutable(*image, image->base + rva)) {
                viewSnap_ = reinterpret_cast<void*>(image->base + rva);
            }
        }

        static constexpr PatternBinding kPatterns[] = {
            {"server.CCSPlayerController.SwitchTeam", &PlayerService::switchTeam_},
            {"server.CBasePlayerController.SetPawn", &PlayerService::setPawn_},
            {"server.CCSPlayerPawn.GetCustomCamera", &PlayerService::getCustomCamera_},
            {"server.CCSCustomPlayerCamera.SetMode", &PlayerService::cameraSetMode_},
            {"server.CCSCustomPlayerCamera.SetFollowConfig",
             &PlayerService::cameraSetFollowConfig_},
        };
        for (const PatternBinding& binding : kPatterns) {
            const CompatibilityDescriptor* descriptor =
                engine::FindCompatibilityDescriptor(binding.id);
            if (descriptor == nullptr) {
                continue;
            }
            std::uintptr_t address = 0;
            std::uint64_t matches = 0;
            if (CompatibilityDescriptor::ResolvePattern(*image, *descriptor, address, matches,
                                                        error) ==
                engine::PatternResolveResult::Resolved) {
                this->*binding.member = reinterpret_cast<void*>(address);
            }
        }
        serverImage_ = std::move(image);
    } catch (...) {
        // Out of memory while binding: what was bound stays, the image is not kept.
    }
}

void PlayerService::Shutdown() noexcept {
    ReleaseAuthCallback();
    interfaces_ = nullptr;
    clients_ = nullptr;
    entitySystem_ = nullptr;
    entityServices_ = {};
    playerSchema_ = nullptr;
    serverImage_.reset();
    serverDigest_.reset();
    viewSnap_ = nullptr;
    switchTeam_ = nullptr;
    setPawn_ = nullptr;
    getCustomCamera_ = nullptr;
    cameraSetMode_ = nullptr;
    cameraSetFollowConfig_ = nullptr;
    respawnTarget_ = nullptr;
    gameThreadId_ = 0;
    for (PlayerSession& session : sessions_) {
        session.registered = false;
    }
    activeSlots_.fill(-1);
    activeCount_ = 0;
    status_ = PlayerServiceStatus{};
}

bool PlayerService::IsOnGameThread() const noexcept {
    return gameThreadId_ != 0 && gameThreadId_ == os::CurrentThreadId();
}

bool PlayerService::IsReady() const noexcept {
    return status_.ready && IsOnGameThread();
}

PlayerServiceStatus PlayerService::GetStatus() const noexcept {
    return status_;
}

void PlayerService::ResetAuthCallback(std::unique_ptr<PlayerAuthCallback> replacement) noexcept {
    std::unique_ptr<PlayerAuthCallback> previous =
        std::exchange(authCallback_, std::move(replacement));
    previous.reset();
    status_.authCallbackRegistered = authCallback_ != nullptr && authCallback_->IsRegistered();
}

void PlayerService::ReleaseAuthCallback() noexcept {
    ResetAuthCallback(nullptr);
}

bool PlayerService::ResolveAuditedVtableSlot(std::int32_t entity_handle,
                                             const CompatibilityDescriptor& descriptor,
                                             std::string_view label, void*& function,
                                             std::string& error) noexcept {
    function = nullptr;
    error.clear();
    const auto handle = static_cast<entities::EntityHandle>(entity_handle);
    if (!serverImage_ || !EntitySystemReady() || entity_handle == -1 ||
        entitySystem_->LookupHandle(handle) == nullptr) {
        runtime::AssignErrorJoined(error, label,
                                   " vtable resolution requires a verified live entity.");
        return false;
    }
    if (!serverDigest_ || *serverDigest_ != descriptor.digest) {
        runtime::AssignErrorJoined(error, label,
                                   " vtable call is blocked because server.dll has not been "
                                   "audited for this fixed descriptor.");
        return false;
    }
    void* entity = entitySystem_->LookupHandle(handle);
    if (entity == nullptr) {
        runtime::AssignErrorJoined(error, label, " vtable resolution rejected a stale entity.");
        return false;
    }
    std::uintptr_t table = 0;
    if (!engine::TryReadPointer(reinterpret_cast<std::uintptr_t>(entity), table) || table == 0) {
        runtime::AssignErrorJoined(error, label, " vtable is unavailable.");
        return false;
    }
    std::uintptr_t target = 0;
    const std::uint64_t slotOffset = descriptor.slot * sizeof(void*);
    if (descriptor.slot < (UINTPTR_MAX / sizeof(void*)) && table + slotOffset >= table &&
        engine::TryReadPointer(table + slotOffset, target) &&
        ModuleImage::MatchesAuditedRva(*serverImage_, descriptor, target)) {
        function = reinterpret_cast<void*>(target);
        return true;
    }
    runtime::AssignErrorJoined(error, label,
                               " vtable slot does not match the audited server.dll target.");
    return false;
}

}  // namespace vorelix::players
