/*
 * Binds one server function by byte pattern and forwards inputs to it. Prepare goes from an
 * address to its module image, then to the built-in descriptor and the matched code, and stores
 * the function and thread id that IsReady tests. AcceptInput depends on both, so it must follow a
 * successful Prepare and is refused again after Reset. Each call builds its own name buffer, text
 * and variant, so calls share nothing but the binding.
 */
#include "entities/entity_input_service.h"

#include <cstring>
#include <new>
#include <optional>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/module_image.h"
#include "runtime/assign_error.h"
#include "sdk/entity_io.h"

namespace vorelix::entities {
namespace {

constexpr std::string_view kInputDescriptor = "server.CEntityInstance.AcceptInput";
constexpr const char* kPrepareRefused = "Entity input requires server.dll and a game thread.";
constexpr const char* kCallRefused =
    "Entity input requires a ready game-thread service and bounded arguments.";
constexpr const char* kValueNotAllocated = "Entity input could not allocate its value.";

// The variant's text: a NUL-terminated copy from the engine's allocator (the plug-in's
// operator new), released when the call is over.
class VariantText {
  public:
    // The nothrow form matters in a noexcept constructor: a failed allocation leaves Get() null
    // for the caller to test instead of ending the process. A 5-byte value takes 6 bytes, with the
    // terminator at index 5.
    explicit VariantText(std::string_view value) noexcept
        : text_(static_cast<char*>(::operator new(value.size() + 1, std::nothrow))) {
        if (text_ != nullptr) {
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!value.empty()) {
                std::memcpy(text_, value.data(), value.size());
            }
            text_[value.size()] = '\0';
        }
    }
    ~VariantText() { ::operator delete(text_); }
    // A copy would make two destructors free one block.
    VariantText(const VariantText&) = delete;
    VariantText& operator=(const VariantText&) = delete;

    const char* Get() const noexcept { return text_; }

  private:
    char* text_;
};

}  // namespace

bool EntityInputService::Prepare(const void* server_address, os::ThreadId game_thread_id,
                                 std::string& error) noexcept {
    // Unbinding first means each early return below leaves the service refusing calls, even after
    // an earlier success.
    Reset();
    error.clear();
    if (server_address == nullptr || game_thread_id == 0) {
        runtime::AssignError(error, kPrepareRefused);
        return false;
    }
    try {
        const std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_address, error);
        if (!image) {
            return false;
        }
        const engine::CompatibilityDescriptor* descriptor =
            engine::FindCompatibilityDescriptor(kInputDescriptor);
        if (descriptor == nullptr) {
            runtime::AssignError(error, "The built-in entity input descriptor is missing.");
            return false;
        }
        std::uintptr_t address = 0;
        std::uint64_t matches = 0;
        if (engine::CompatibilityDescriptor::ResolvePattern(*image, *descriptor, address, matches,
                                                            error) !=
            engine::PatternResolveResult::Resolved) {
            return false;
        }
        // Stored after the last step that can fail, so both fields are set or neither is.
        function_ = reinterpret_cast<void*>(address);
        gameThreadId_ = game_thread_id;
        return true;
    } catch (...) {
        Reset();
        runtime::AssignError(error, "Entity input resolver raised an exception.");
        return false;
    }
}

void EntityInputService::Reset() noexcept {
    function_ = nullptr;
    gameThreadId_ = 0;
}

bool EntityInputService::AcceptInput(void* entity, std::string_view input, void* activator,
                                     void* caller, std::string_view value,
                                     std::string& error) noexcept {
    error.clear();
    if (!IsReady() || os::CurrentThreadId() != gameThreadId_ || entity == nullptr ||
        input.empty() || input.size() > kMaxInputBytes || value.size() > kMaxValueBytes) {
        runtime::AssignError(error, kCallRefused);
        return false;
    }
    // One byte more than the longest input: 64 bytes fill indexes 0 to 63 and the zero fill leaves
    // the terminator at 64.
    char name[kMaxInputBytes + 1] = {};
    std::memcpy(name, input.data(), input.size());
    // Declared before the variant, so it is destroyed after it.
    const VariantText text(value);
    if (text.Get() == nullptr) {
        runtime::AssignError(error, kValueNotAllocated);
        return false;
    }
    sdk::GameVariant variant;
    variant.text = text.Get();
    variant.fieldType = sdk::kVariantFieldCString;
    variant.flags = sdk::kVariantOwnsValue;
    const auto accept = reinterpret_cast<sdk::EntityAcceptInputFn>(function_);
    static_cast<void>(accept(entity, name, activator, caller, &variant, 0));
    // The variant's text goes with `text`; the variant must not name it any longer.
    variant = sdk::GameVariant{};
    return true;
}

}  // namespace vorelix::entities
