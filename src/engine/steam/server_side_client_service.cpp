#include "engine/steam/server_side_client_service.h"

#include <cstring>
#include <utility>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"

namespace vorelix::engine {
namespace {

constexpr std::size_t kNameBytes = ServerSideClientService::kMaxNameLength + 1;

// The descriptor whose digest decides every raw engine2.dll position used here.
const CompatibilityDescriptor& SetNameDescriptor() noexcept {
    // A missing row fails the build: the constant expression would dereference null.
    static constexpr const CompatibilityDescriptor& kDescriptor =
        *FindCompatibilityDescriptor("engine2.CServerSideClientBase.SetName");
    return kDescriptor;
}

// Exactly 64 characters, equal byte for byte.
bool MatchesAuditedDigest(std::string_view digest) noexcept {
    const std::string_view audited = SetNameDescriptor().digest;
    return digest.size() == 64 && digest == audited;
}

}  // namespace

void ServerSideClientService::Reset() noexcept {
    interfaces_ = nullptr;
    entitySystem_ = nullptr;
    playerSchema_ = nullptr;
    gameThreadId_ = 0;
    engineAudited_ = false;
    engineImage_.reset();
    engineDigest_.reset();
    ready_ = false;
    auditedStatus_ = false;
    engineMismatch_ = false;
    digestMatchesAudit_ = false;
    resolveCalls_ = 0;
    resolveFailures_ = 0;
    nameReads_ = 0;
    nameWrites_ = 0;
    nameFailures_ = 0;
    syncAttempts_ = 0;
    syncSuccesses_ = 0;
    syncFailures_ = 0;
    syncRuns_ = 0;
    lastClientCount_ = 0;
    lastSyncedSlot_ = -1;
    lastClient_ = nullptr;
    lastError_.clear();
    nextSyncAt_ = 0;
}

void ServerSideClientService::Prepare(const EngineInterfaces* interfaces,
                                      entities::EntitySystem* entity_system,
                                      const PlayerSchema* player_schema,
                                      os::ThreadId game_thread_id) noexcept {
    Reset();
    interfaces_ = interfaces;
    entitySystem_ = entity_system;
    playerSchema_ = player_schema;
    gameThreadId_ = game_thread_id;

    void* const service = interfaces_ != nullptr
                              ? interfaces_->Get(EngineInterfaceId::kNetworkServerService)
                              : nullptr;
    std::uintptr_t vtable = 0;
    if (service != nullptr && TryReadPointer(reinterpret_cast<std::uintptr_t>(service), vtable) &&
        vtable != 0) {
        try {
            std::string error;
            std::optional<ModuleImage> image =
                ModuleImage::FromAddress(reinterpret_cast<const void*>(vtable), error);
            std::optional<std::string> digest =
                image ? CompatibilityHash::ComputeModuleDigest(image->path, error) : std::nullopt;
            if (digest) {
                engineAudited_ = MatchesAuditedDigest(*digest);
                engineMismatch_ = !engineAudited_;
                engineDigest_ = std::move(digest);
                engineImage_ = std::move(image);
            }
        } catch (...) {
            engineAudited_ = false;
        }
    }
    auditedStatus_ = engineAudited_;
    digestMatchesAudit_ = engineDigest_.has_value() && MatchesAuditedDigest(*engineDigest_);
    ready_ = IsReady();
}

bool ServerSideClientService::IsReady() const noexcept {
    return interfaces_ != nullptr && interfaces_->FirstMissingRequired() == nullptr &&
           interfaces_->Get(EngineInterfaceId::kNetworkServerService) != nullptr &&
           entitySystem_ != nullptr && playerSchema_ != nullptr && gameThreadId_ != 0 &&
           engineAudited_;
}

ServerSideClientStatus ServerSideClientService::GetStatus() const noexcept {
    ServerSideClientStatus status;
    status.ready = IsReady();
    status.auditedStatus = auditedStatus_;
    status.engineMismatch = engineMismatch_;
    status.digestMatchesAudit = digestMatchesAudit_;
    status.resolveCalls = resolveCalls_;
    status.resolveFailures = resolveFailures_;
    status.nameReads = nameReads_;
    status.nameWrites = nameWrites_;
    status.nameFailures = nameFailures_;
    status.syncAttempts = syncAttempts_;
    status.syncSuccesses = syncSuccesses_;
    status.syncFailures = syncFailures_;
    status.syncRuns = syncRuns_;
    status.lastClientCount = lastClientCount_;
    status.lastSyncedSlot = lastSyncedSlot_;
    status.lastClient = lastClient_;
    try {
        status.lastError = lastError_;
    } catch (...) {
        status.lastError.clear();
    }
    return status;
}

bool ReadBoundedCStringInto(const char* text, std::string& out) noexcept {
    out.clear();
    if (text == nullptr) {
        return true;
    }
    const std::size_t length = ::strnlen(text, kNameBytes);
    if (length >= kNameBytes) {
        return false;
    }
    try {
        out.assign(text, length);
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

}  // namespace vorelix::engine
