/*
 * Fixes the binary contract between a plug-in and its host as virtual-table positions, so the
 * order of declaration is the data here. Control enters the plug-in through ISmmPlugin: Load hands
 * over the plug-in's id and the ISmmAPI pointer. From that pointer a caller picks a table entry by
 * an SmmApiSlot number, casts it to the matching function type and passes the object as the first
 * argument. A listener given to the host through slot 12 is the second way in, for level, plug-in
 * and interface-query events. Inserting, removing or reordering a virtual method shifts every
 * later slot and breaks callers already built.
 */
#pragma once
// The plug-in host's interfaces, laid out slot by slot.
//
// A plug-in implements ISmmPlugin and IMetamodListener; the host implements ISmmAPI. Every
// slot up to the highest one used is declared, unused ones as reserved placeholders, and
// no interface has a C++ virtual destructor (an Itanium destructor takes two slots where the
// host's takes one). The plug-in calls ISmmAPI by the slot numbers below, never through the
// declaration, so a declaration that drifts from the numbers is caught by the host's tests.

#include <cstddef>

#include "sdk/game_abi.h"
#include "sdk/interface.h"

namespace vorelix::sdk {

using PluginId = int;

// The number and the two names are part of the agreement with the host; changing one here alone
// makes the two sides disagree.
inline constexpr int kSmmPluginApiVersion = 17;
inline constexpr const char* kSmmPluginInterfaceName = "ISmmPlugin";
inline constexpr const char* kSourceHookInterfaceName = "ISourceHook";

// Declared ahead because ISmmPlugin::Load takes a pointer to it before the class is defined.
class ISmmAPI;

// Reports a call through a slot that the interface leaves unused, then ends the process.
[[noreturn]] void TrapReservedSlot(const char* interface_name, int slot);

// Slots count from 0 in declaration order. If slot 1 were a real virtual destructor under the
// Itanium ABI, it would fill entries 1 and 2, and Load would move from 2 to 3.
class ISmmPlugin {
  public:
    virtual VORELIX_GAME_CALL int GetApiVersion() = 0;  // 0
    // The host never deletes a plug-in; the slot keeps the layout of the deleting destructor.
    virtual VORELIX_GAME_CALL void DestructorSlot(unsigned flags) = 0;  // 1
    // The API pointer arrives here, so nothing that needs the host can run earlier. Text written
    // to error must fit in max_length bytes, terminator included.
    virtual VORELIX_GAME_CALL bool Load(PluginId id, ISmmAPI* api, char* error,
                                        std::size_t max_length, bool late) = 0;         // 2
    virtual VORELIX_GAME_CALL void AllPluginsLoaded() = 0;                              // 3
    // The one plug-in slot with a default body: a plug-in that doesn't override it reports success
    // and leaves the error buffer untouched.
    virtual VORELIX_GAME_CALL bool QueryRunning(char* error, std::size_t max_length) {  // 4
        (void)error;
        (void)max_length;
        return true;
    }
    virtual VORELIX_GAME_CALL bool Unload(char* error, std::size_t max_length) = 0;   // 5
    virtual VORELIX_GAME_CALL bool Pause(char* error, std::size_t max_length) = 0;    // 6
    virtual VORELIX_GAME_CALL bool Unpause(char* error, std::size_t max_length) = 0;  // 7
    virtual VORELIX_GAME_CALL const char* GetAuthor() = 0;                            // 8
    virtual VORELIX_GAME_CALL const char* GetName() = 0;                              // 9
    virtual VORELIX_GAME_CALL const char* GetDescription() = 0;                       // 10
    virtual VORELIX_GAME_CALL const char* GetURL() = 0;                               // 11
    virtual VORELIX_GAME_CALL const char* GetLicense() = 0;                           // 12
    virtual VORELIX_GAME_CALL const char* GetVersion() = 0;                           // 13
    virtual VORELIX_GAME_CALL const char* GetDate() = 0;                              // 14
    virtual VORELIX_GAME_CALL const char* GetLogTag() = 0;                            // 15

  protected:
    // Protected and non-virtual: deleting through an ISmmPlugin pointer doesn't compile outside
    // the class hierarchy, and no table entry is added.
    ~ISmmPlugin() = default;
};

// Last slot plus one: GetLogTag is 15, so 16 entries. Raise it together with any slot appended
// above.
inline constexpr std::size_t kSmmPluginSlotCount = 16;

// Apart from the destructor everything is pure, so a listener has to define all the methods, even
// those it answers with nothing, before it can be instantiated.
class IMetamodListener {
  public:
    virtual VORELIX_GAME_CALL void OnPluginLoad(PluginId id) = 0;     // 0
    virtual VORELIX_GAME_CALL void OnPluginUnload(PluginId id) = 0;   // 1
    virtual VORELIX_GAME_CALL void OnPluginPause(PluginId id) = 0;    // 2
    virtual VORELIX_GAME_CALL void OnPluginUnpause(PluginId id) = 0;  // 3
    virtual VORELIX_GAME_CALL void OnLevelInit(const char* map_name, const char* map_entities,
                                               const char* old_level, const char* landmark_name,
                                               bool load_game, bool background) = 0;  // 4
    virtual VORELIX_GAME_CALL void OnLevelShutdown() = 0;                             // 5
    // Slots 6-10: the host asks listeners for interfaces by name.
    virtual VORELIX_GAME_CALL void* OnEngineQuery(const char* name, int* return_code) = 0;      // 6
    // Same shape as CreateInterfaceFn with the object in front. The return code is optional in
    // that convention, so an implementation should test the pointer before writing through it.
    virtual VORELIX_GAME_CALL void* OnPhysicsQuery(const char* name, int* return_code) = 0;     // 7
    virtual VORELIX_GAME_CALL void* OnFileSystemQuery(const char* name, int* return_code) = 0;  // 8
    virtual VORELIX_GAME_CALL void* OnGameDllQuery(const char* name, int* return_code) = 0;     // 9
    virtual VORELIX_GAME_CALL void* OnMetamodQuery(const char* name, int* return_code) = 0;  // 10
    // Slots 11-14: notices this system takes no part in.
    virtual VORELIX_GAME_CALL void OnNotice11() = 0;  // 11
    // These placeholders keep the table filled up to slot 14; without them the host would read
    // past its end.
    virtual VORELIX_GAME_CALL void OnNotice12() = 0;  // 12
    virtual VORELIX_GAME_CALL void OnNotice13() = 0;  // 13
    virtual VORELIX_GAME_CALL void OnNotice14() = 0;  // 14

  protected:
    ~IMetamodListener() = default;
};

// Slots 0 to 14, hence 15.
inline constexpr std::size_t kMetamodListenerSlotCount = 15;

// Slots of ISmmAPI that the plug-in calls.
enum SmmApiSlot : std::size_t {
    // An index into the table, not a byte offset: with 8-byte pointers, kSmmFormat = 28 lies 224
    // bytes in. Each value must equal the slot number noted beside the matching ISmmAPI method.
    kSmmEngineFactory = 1,
    kSmmServerFactory = 4,
    kSmmConsolePrint = 9,
    kSmmAddListener = 12,
    kSmmMetaFactory = 13,
    kSmmInterfaceMatch = 19,
    kSmmFormat = 28,
    kSmmReportConVar = 30,
    kSmmReportConCommand = 31,
};

// The signatures behind those slots, with the object as the first parameter.
using SmmFactoryGetter = CreateInterfaceFn(VORELIX_GAME_CALL*)(ISmmAPI*, bool synchronous);
using SmmConsolePrint = void(VORELIX_GAME_CALL*)(ISmmAPI*, const char* format, ...);
using SmmAddListener = bool(VORELIX_GAME_CALL*)(ISmmAPI*, ISmmPlugin*, IMetamodListener*);
using SmmMetaFactory = void*(VORELIX_GAME_CALL*)(ISmmAPI*, const char* name, int* return_code,
                                                 PluginId* owner);
using SmmInterfaceMatch = void*(VORELIX_GAME_CALL*)(ISmmAPI*, CreateInterfaceFn factory,
                                                    const char* name, int minimum_version);
using SmmFormat = std::size_t(VORELIX_GAME_CALL*)(ISmmAPI*, char* buffer, std::size_t max_length,
                                                  const char* format, ...);
using SmmReportRegistration = bool(VORELIX_GAME_CALL*)(ISmmAPI*, ISmmPlugin*, void* registered);

// The host side. Reserved slots trap when called.
class ISmmAPI {
  public:
    // The reserved methods have bodies, so a host class overrides just the pure ones. The number
    // in each name must match the one passed to the trap, or the report names the wrong slot.
    virtual VORELIX_GAME_CALL void Reserved0() { TrapReservedSlot("ISmmAPI", 0); }
    virtual VORELIX_GAME_CALL CreateInterfaceFn GetEngineFactory(bool synchronous) = 0;  // 1
    virtual VORELIX_GAME_CALL void Reserved2() { TrapReservedSlot("ISmmAPI", 2); }
    virtual VORELIX_GAME_CALL void Reserved3() { TrapReservedSlot("ISmmAPI", 3); }
    virtual VORELIX_GAME_CALL CreateInterfaceFn GetServerFactory(bool synchronous) = 0;  // 4
    virtual VORELIX_GAME_CALL void Reserved5() { TrapReservedSlot("ISmmAPI", 5); }
    virtual VORELIX_GAME_CALL void Reserved6() { TrapReservedSlot("ISmmAPI", 6); }
    virtual VORELIX_GAME_CALL void Reserved7() { TrapReservedSlot("ISmmAPI", 7); }
    virtual VORELIX_GAME_CALL void Reserved8() { TrapReservedSlot("ISmmAPI", 8); }
    // Variadic, so the compiler can't check the arguments against the format; text that isn't a
    // format of its own belongs behind "%s".
    virtual VORELIX_GAME_CALL void ConPrintf(const char* format, ...) = 0;  // 9
    virtual VORELIX_GAME_CALL void Reserved10() { TrapReservedSlot("ISmmAPI", 10); }
    virtual VORELIX_GAME_CALL void Reserved11() { TrapReservedSlot("ISmmAPI", 11); }
    virtual VORELIX_GAME_CALL bool AddListener(ISmmPlugin* plugin,
                                               IMetamodListener* listener) = 0;  // 12
    virtual VORELIX_GAME_CALL void* MetaFactory(const char* name, int* return_code,
                                                PluginId* owner) = 0;  // 13
    virtual VORELIX_GAME_CALL void Reserved14() { TrapReservedSlot("ISmmAPI", 14); }
    virtual VORELIX_GAME_CALL void Reserved15() { TrapReservedSlot("ISmmAPI", 15); }
    virtual VORELIX_GAME_CALL void Reserved16() { TrapReservedSlot("ISmmAPI", 16); }
    virtual VORELIX_GAME_CALL void Reserved17() { TrapReservedSlot("ISmmAPI", 17); }
    virtual VORELIX_GAME_CALL void Reserved18() { TrapReservedSlot("ISmmAPI", 18); }
    virtual VORELIX_GAME_CALL void* InterfaceMatch(CreateInterfaceFn factory, const char* name,
                                                   int minimum_version) = 0;  // 19
    virtual VORELIX_GAME_CALL void Reserved20() { TrapReservedSlot("ISmmAPI", 20); }
    virtual VORELIX_GAME_CALL void Reserved21() { TrapReservedSlot("ISmmAPI", 21); }
    virtual VORELIX_GAME_CALL void Reserved22() { TrapReservedSlot("ISmmAPI", 22); }
    virtual VORELIX_GAME_CALL void Reserved23() { TrapReservedSlot("ISmmAPI", 23); }
    virtual VORELIX_GAME_CALL void Reserved24() { TrapReservedSlot("ISmmAPI", 24); }
    virtual VORELIX_GAME_CALL void Reserved25() { TrapReservedSlot("ISmmAPI", 25); }
    virtual VORELIX_GAME_CALL void Reserved26() { TrapReservedSlot("ISmmAPI", 26); }
    virtual VORELIX_GAME_CALL void Reserved27() { TrapReservedSlot("ISmmAPI", 27); }
    virtual VORELIX_GAME_CALL std::size_t Format(char* buffer, std::size_t max_length,
                                                 const char* format, ...) = 0;  // 28
    virtual VORELIX_GAME_CALL void Reserved29() { TrapReservedSlot("ISmmAPI", 29); }
    // Slots 30 and 31 share the SmmReportRegistration signature; the untyped pointer means the
    // slot number alone tells a variable from a command.
    virtual VORELIX_GAME_CALL bool ReportConVar(ISmmPlugin* plugin, void* variable) = 0;     // 30
    virtual VORELIX_GAME_CALL bool ReportConCommand(ISmmPlugin* plugin, void* command) = 0;  // 31

  protected:
    ~ISmmAPI() = default;
};

// ReportConCommand is 31, so the table has 32 entries, reserved ones included.
inline constexpr std::size_t kSmmApiSlotCount = 32;

}  // namespace vorelix::sdk
