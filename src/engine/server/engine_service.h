#pragma once
// EngineService: how the training modules and the plugin core talk to the engine itself: server
// console commands, the current map name and the server clock, console variables, and the
// messages that clear the decals in one player's view.
//
// Works over the engine-interface table that Load fills and binds. Every operation except
// IsReady refuses a call that does not come from the bound game thread, and leaves the engine
// untouched when it refuses; there is no lock. Only ExecuteCommand and SendDecalCleanup write a
// sentence into the caller's error text; the others answer through their result. Nothing here
// throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/server/engine_interfaces.h"
#include "os/thread.h"

namespace vorelix::engine {

struct ServerTiming {
    std::int32_t tick = 0;
    float time = 0.0f;            // seconds
    float secondsPerTick = 0.0f;  // 0 when tick < 1
    bool valid = false;
};

class EngineService {
  public:
    static constexpr std::size_t kMaxCommandLength = 1024;
    static constexpr std::size_t kMaxConVarNameLength = 128;
    static constexpr std::size_t kMaxConVarValueLength = 1024;
    static constexpr std::uint32_t kMaxPlayerSlot = 63;

    EngineService() = default;
    EngineService(const EngineService&) = delete;
    EngineService& operator=(const EngineService&) = delete;

    // `interfaces` outlives the binding; `gameThread` 0 refuses every call.
    void Bind(const EngineInterfaces* interfaces, os::ThreadId game_thread) noexcept;
    void Reset() noexcept { Bind(nullptr, 0); }

    // Every required interface is resolved and ICvar, IVEngineServer2 and
    // INetworkServerService are present. Any thread.
    bool IsReady() const noexcept;
    // The game thread Bind recorded (0 while unbound). Any thread.
    os::ThreadId GameThread() const noexcept { return gameThread_; }

    // Sends `command` (1 to 1024 characters, no "\r" or "\n") with one line feed appended.
    bool ExecuteCommand(std::string_view command, std::string& error) const noexcept;
    // Empty when unavailable.
    std::string GetMapName() const noexcept;
    ServerTiming GetServerTiming() const noexcept;

    // The variable reads and writes go through the ICvar the console registration published
    // (console_registration.h): none is found before Load publishes it or after the reset.
    std::optional<std::string> GetConVarString(std::string_view name) const noexcept;
    // The whole text as a base-10 integer or a float; leading white space and a sign are
    // accepted, trailing characters and out-of-range values are not.
    std::optional<std::int32_t> GetConVarInt(std::string_view name) const noexcept;
    std::optional<float> GetConVarFloat(std::string_view name) const noexcept;

    // Sets every user slot from text converted by the variable's type; false when refused or
    // when the text does not convert.
    bool SetConVarString(std::string_view name, std::string_view value) const noexcept;
    // Converts into the variable's type; a type a number cannot convert into is left alone and
    // still answers true.
    bool SetConVarInt(std::string_view name, std::int32_t value) const noexcept;
    // The same for a float: a text variable gets the float's shortest text form ("3.4028235e+38"),
    // an integer variable the value cut toward zero and held to the type's range (NaN leaves it
    // alone), a bool whether it is non-zero.
    bool SetConVarFloat(std::string_view name, float value) const noexcept;

    // Posts network messages 202 "CMsgClearWorldDecalsEvent" and then 203
    // "CMsgClearEntityDecalsEvent" to `slot` alone, each with every decal flag but the lowest
    // set. Needs the optional INetworkMessages and IGameEventSystem; refuses a slot above 63
    // before it looks at any interface. Stops at the first message that fails (its sentence
    // names it); every instance allocated is released, whatever happens after the allocation.
    bool SendDecalCleanup(std::uint32_t slot, std::string& error) const noexcept;

  private:
    bool IsCallable() const noexcept;
    void* Interface(EngineInterfaceId id) const noexcept;

    const EngineInterfaces* interfaces_ = nullptr;
    os::ThreadId gameThread_ = 0;
};

}  // namespace vorelix::engine
