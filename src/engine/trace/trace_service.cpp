#include "engine/trace/trace_service.h"

#include <cmath>
#include <cstring>

#include "engine/audit/audited_game_build.h"
#include "engine/entities/entity_system.h"
#include "engine/hooks/native_runtime.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "runtime/assign_error.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"

namespace vorelix::engine {
namespace {

constexpr std::uint32_t kTraceShapeSlot = 3;
constexpr const char* kNavClass = "CNavPhysicsInterface";
constexpr const char* kSlotText =
    "CNavPhysicsInterface::TraceShape slot does not match the audited server.dll target.";
constexpr const char* kNotPreparedText = "TraceLine requires the prepared game-thread service.";

using TraceShapeFn = void(VORELIX_GAME_CALL*)(void* self, const void* ray, const float* start,
                                              const float* end, void* filter, void* trace);

template <class T>
void PutBytes(std::uint8_t* bytes, std::size_t at, T value) noexcept {
    std::memcpy(bytes + at, &value, sizeof(value));
}

template <class T>
T Get(const std::uint8_t* bytes, std::size_t at) noexcept {
    T value{};
    std::memcpy(&value, bytes + at, sizeof(value));
    return value;
}

TraceVector GetVector(const std::uint8_t* bytes, std::size_t at) noexcept {
    return Get<TraceVector>(bytes, at);
}

bool InImage(const ModuleImage& image, std::uintptr_t address, std::uint64_t length) noexcept {
    return address >= image.base && length <= image.size &&
           address - image.base <= image.size - length;
}

}  // namespace

TraceRay TraceRay::Line(const TraceVector& start_offset) noexcept {
    TraceRay ray;
    PutBytes(ray.bytes, 0, start_offset);
    ray.bytes[40] = kRayLine;
    return ray;
}

TraceRay TraceRay::Hull(const TraceVector& mins, const TraceVector& maxs) noexcept {
    TraceRay ray;
    PutBytes(ray.bytes, 0, mins);
    PutBytes(ray.bytes, 12, maxs);
    ray.bytes[40] = kRayHull;
    return ray;
}

bool IsBoundedTraceVector(const TraceVector& value) noexcept {
    for (const float component : value) {
        if (!std::isfinite(component) || std::fabs(component) > kMaxTraceCoordinate) {
            return false;
        }
    }
    return true;
}

bool TraceService::Prepare(const void* server_code_anchor,
                           const entities::EntitySystem* entity_system, os::ThreadId game_thread_id,
                           std::string& error) noexcept {
    Reset();
    error.clear();
    if (game_thread_id == 0) {
        status_ = 8;
        runtime::AssignError(error, "Trace requires the game thread identity.");
        return false;
    }
    try {
        std::optional<ModuleImage> image = ModuleImage::FromAddress(server_code_anchor, error);
        if (!image) {
            status_ = 1;
            return false;
        }
        serverModuleFound_ = true;
        const std::optional<std::string> digest =
            CompatibilityHash::ComputeModuleDigest(image->path, error);
        if (!digest) {
            status_ = 2;
            return false;
        }
        if (digest->size() != 64 || *digest != audited::kServerDigest) {
            status_ = 3;
            runtime::AssignError(error,
                                 "TraceShape is blocked because server.dll has not been audited "
                                 "for this fixed vtable slot.");
            return false;
        }
        serverAudited_ = true;
        void* runtime = NativeRuntime::Current();
        void* table = nullptr;
        if (runtime == nullptr ||
            sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable, "server",
                                           kNavClass, &table) != 0 ||
            table == nullptr) {
            status_ = 6;
            runtime::AssignError(error,
                                 "S2BinLib could not resolve the CNavPhysicsInterface vtable.");
            return false;
        }
        const auto tableAddress = reinterpret_cast<std::uintptr_t>(table);
        std::uintptr_t target = 0;
        if (!InImage(*image, tableAddress, 32) ||
            !TryReadPointerQuiet(tableAddress + kTraceShapeSlot * sizeof(void*), target) ||
            target != image->base + audited::kCNavPhysicsInterfaceTraceShapeRva ||
            !ModuleImage::ContainsExecutable(*image, target)) {
            status_ = 6;
            runtime::AssignError(error, kSlotText);
            return false;
        }
        const std::uintptr_t displacementAt =
            target + audited::kTraceShapeManagerDisplacementOffset;
        std::uintptr_t global = 0;
        std::uintptr_t word = 0;
        if (InImage(*image, displacementAt, 4)) {
            std::int32_t displacement = 0;
            std::memcpy(&displacement, reinterpret_cast<const void*>(displacementAt),
                        sizeof(displacement));
            global = target + audited::kTraceShapeManagerInstructionEnd +
                     static_cast<std::uintptr_t>(static_cast<std::intptr_t>(displacement));
        }
        if (global == 0 || !InImage(*image, global, 8) || !TryReadPointer(global, word)) {
            status_ = 6;
            runtime::AssignError(error,
                                 "CNavPhysicsInterface::TraceShape manager global is not readable "
                                 "on the audited server.dll.");
            return false;
        }
        slotAudited_ = true;
        managerGlobalFound_ = true;
        vtable_ = table;
        target_ = target;
        managerGlobal_ = global;
        image_ = std::move(image);
        entities_ = entity_system;
        gameThreadId_ = game_thread_id;
        status_ = 0;
        return true;
    } catch (...) {
        Reset();
        status_ = 1;
        runtime::AssignError(error, "Trace resolver raised an exception.");
        return false;
    }
}

void TraceService::Reset() noexcept {
    image_.reset();
    entities_ = nullptr;
    gameThreadId_ = 0;
    status_ = 0;
    serverModuleFound_ = serverAudited_ = slotAudited_ = managerGlobalFound_ = false;
    vtable_ = nullptr;
    target_ = 0;
    managerGlobal_ = 0;
    mapGeneration_ = 0;
    traceCalls_ = 0;
    traceFailures_ = 0;
}

bool TraceService::Prepared() const noexcept {
    return image_.has_value() && entities_ != nullptr && gameThreadId_ != 0 && serverModuleFound_ &&
           serverAudited_ && slotAudited_ && managerGlobalFound_ && target_ != 0 &&
           managerGlobal_ != 0;
}

bool TraceService::ManagerInitialized() const noexcept {
    std::uintptr_t manager = 0;
    return managerGlobal_ != 0 && TryReadPointerQuiet(managerGlobal_, manager) && manager != 0;
}

bool TraceService::IsReady() const noexcept {
    return Prepared() && mapGeneration_ != 0 && ManagerInitialized();
}

bool TraceService::TraceLine(const TraceVector& start, const TraceVector& end, const TraceRay& ray,
                             const TraceOptions& options, TraceResult& result,
                             std::string& error) noexcept {
    result = {};
    error.clear();
    // Another thread only learns the refusal: the status and counters are the game thread's.
    if (gameThreadId_ != 0 && os::CurrentThreadId() != gameThreadId_) {
        runtime::AssignError(error, kNotPreparedText);
        return false;
    }
    ++traceCalls_;
    if (!Prepared()) {
        return Fail(8, kNotPreparedText, error);
    }
    if (mapGeneration_ == 0) {
        return Fail(9, "TraceLine requires an active map generation.", error);
    }
    if (!IsBoundedTraceVector(start) || !IsBoundedTraceVector(end)) {
        return Fail(11, "TraceLine requires finite bounded coordinates.", error);
    }
    // Prepare proved the global's 8 bytes readable inside the image held here, which stays
    // mapped while the server runs: a plain load, not a guarded read, on this hot path.
    std::uintptr_t manager = 0;
    std::memcpy(&manager, reinterpret_cast<const void*>(managerGlobal_), sizeof(manager));
    if (manager == 0) {
        return Fail(10, "TraceShape engine manager is not initialized.", error);
    }
    TraceFilter filter(options, entities_);
    alignas(16) std::uint8_t trace[kGameTraceSize] = {};
    PutBytes(trace, 60, 1.0f);
    PutBytes(trace, 76, 1.0f);
    PutBytes(trace, game_trace::kFraction, 1.0f);
    PutBytes<std::int32_t>(trace, 176, -1);
    PutBytes<std::int16_t>(trace, 180, -1);
    reinterpret_cast<TraceShapeFn>(target_)(nullptr, ray.bytes, start.data(), end.data(), &filter,
                                            trace);
    const float fraction = Get<float>(trace, game_trace::kFraction);
    const TraceVector startPosition = GetVector(trace, game_trace::kStartPosition);
    const TraceVector endPosition = GetVector(trace, game_trace::kEndPosition);
    const TraceVector normal = GetVector(trace, game_trace::kNormal);
    if (!std::isfinite(fraction) || fraction < 0.0f || fraction > 1.0f ||
        !IsBoundedTraceVector(startPosition) || !IsBoundedTraceVector(endPosition) ||
        !IsBoundedTraceVector(normal)) {
        return Fail(12, "TraceShape returned an invalid result layout.", error);
    }
    result.startSolid = trace[game_trace::kStartSolid] != 0;
    result.byte188 = trace[game_trace::kByte188] != 0;
    result.hit = fraction < 1.0f || result.startSolid;
    const void* entity = Get<const void*>(trace, game_trace::kEntity);
    result.hitEntity = entity != nullptr;
    result.fraction = fraction;
    result.startPosition = startPosition;
    result.endPosition = endPosition;
    result.normal = normal;
    if (entity != nullptr) {
        // The handle the entity's identity holds, trusted when the entity system resolves it
        // back to the same entity (an index lookup, not the reverse map).
        const std::optional<entities::EntityHandle> handle = entities_->ReadHandle(entity);
        if (handle && entities_->Resolve(*handle) == entity) {
            result.hitHandle = {*handle, true};
        }
    }
    status_ = 0;
    return true;
}

bool TraceService::TracePlayerBBox(const TraceVector& start, const TraceVector& end,
                                   const TraceVector& mins, const TraceVector& maxs,
                                   const TraceOptions& options, TraceResult& result,
                                   std::string& error) noexcept {
    if (!IsBoundedTraceVector(mins) || !IsBoundedTraceVector(maxs)) {
        result = {};
        error.clear();
        ++traceCalls_;
        return Fail(11, "TracePlayerBBox requires finite bounded extents.", error);
    }
    const TraceRay ray = mins == maxs ? TraceRay::Line(mins) : TraceRay::Hull(mins, maxs);
    return TraceLine(start, end, ray, options, result, error);
}

TraceStatus TraceService::GetStatus() const noexcept {
    TraceStatus status;
    status.status = status_;
    status.serverModuleFound = serverModuleFound_;
    status.serverAudited = serverAudited_;
    status.slotAudited = slotAudited_;
    status.managerGlobalFound = managerGlobalFound_;
    status.ready = Prepared();
    status.managerInitialized = ManagerInitialized();
    status.mapGeneration = mapGeneration_;
    status.slot = kTraceShapeSlot;
    status.vtable = vtable_;
    status.target = reinterpret_cast<const void*>(target_);
    status.traceCalls = traceCalls_;
    status.traceFailures = traceFailures_;
    return status;
}

bool TraceService::Fail(std::uint8_t status, const char* sentence, std::string& error) noexcept {
    status_ = status;
    ++traceFailures_;
    runtime::AssignError(error, sentence);
    return false;
}

}  // namespace vorelix::engine
