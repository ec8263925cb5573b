/*
 * Describes the simulated game libraries as constant tables and answers look-ups in them. The
 * tables refer to one another by text alone: rows name their module, a class may name its base,
 * and a global may name the object or class it starts from. FindGameSlot resolves a virtual slot
 * by walking from a class through its bases, and SlotSymbol of the class where the row was found
 * turns that row into a code symbol. Nothing here changes at run time, so the look-ups need no
 * set-up and no order of calls.
 */
#include "sim/game/game_library_table.h"

#include <iterator>

namespace vorelix::sim::game {
namespace {

// The first field is the key that the other tables repeat as their module. It is compared exactly,
// including case and the ".dll" ending, so renaming a module means changing its rows in every
// table below.
constexpr GameModule kModules[] = {
    {"server.dll", "game/csgo/bin/win64/server.dll", "server"},
    {"engine2.dll", "game/bin/win64/engine2.dll", "engine2"},
    {"tier0.dll", "game/bin/win64/tier0.dll", ""},
    {"schemasystem.dll", "game/bin/win64/schemasystem.dll", ""},
    {"steam_api64.dll", "game/bin/win64/steam_api64.dll", ""},
};

using enum SlotCode;

// Slot numbers count from zero within the virtual table. An index without a row, such as 20 here,
// makes FindGameSlot return an empty source, which is how an unused slot shows.
constexpr GameSlot kSource2Server[] = {{19, "GameFrame"}, {41, "GameServerSteamAPIActivated"}};
constexpr GameSlot kSource2GameClients[] = {{11, "ClientConnected"},
                                            {12, "ClientConnect"},
                                            {13, "ClientPutInServer"},
                                            {16, "ClientDisconnect"},
                                            {24, "GetPlayerScore"}};
// The rows are sorted for reading only. FindGameSlot scans them in turn and takes the first match,
// so a second row with the same index would never be found.
constexpr GameSlot kGameEventManager[] = {{3, "AddListener"},    {5, "RemoveListener"},
                                          {6, "CreateEvent"},    {7, "FireEvent"},
                                          {9, "DuplicateEvent"}, {10, "FreeEvent"}};
constexpr GameSlot kGameEvent[] = {{1, "GetName"},  {6, "GetBool"},    {7, "GetInt"},
                                   {9, "GetFloat"}, {10, "GetString"}, {15, "GetPlayerController"},
                                   {21, "SetInt"},  {24, "SetString"}};
constexpr GameSlot kLegacyGameEventListener[] = {{1, "FireGameEvent"}};
// kAssembled sets this slot apart from those served by a forwarding stub: its code is the
// assembled function of that name, here CNavPhysicsInterface_TraceShape.
constexpr GameSlot kNavPhysicsInterface[] = {{3, "TraceShape", kAssembled}};
constexpr GameSlot kGameRulesGameSystem[] = {{7, "BuildGameSessionManifest"}};
// Three classes share this table. The row names no owner, so each class puts its own prefix before
// the method: CPlayer_MovementServices_RunCommand and CCSPlayer_MovementServices_RunCommand are
// different symbols.
constexpr GameSlot kMovementServices[] = {{25, "RunCommand"}};
// Player entities route the NetworkVar of their class chain through slot 1 (the native
// runtime's state-changed index) and inherit CBaseEntity's used slots.
constexpr GameSlot kPlayerController[] = {
    {1, "StateChanged", kForward, "CCSPlayerController_NetworkVar_m_pInGameMoneyServices"},
    {105, "ChangeTeam"},
    {274, "Respawn"}};
// Both pawns hold their common base's Teleport, a second audited implementation of slot 165.
constexpr GameSlot kPlayerPawn[] = {
    {1, "StateChanged", kForward, "CBasePlayerPawn_NetworkVar_m_pWeaponServices"},
    {165, "Teleport", kForward, "CCSPlayerPawnBase"}};
// Both indices stand a second time in kSlots, as do those of the weapon services below. Change the
// two places together.
constexpr GameSlot kItemServices[] = {{23, "GiveNamedItem"}, {27, "RemoveWeapons"}};
constexpr GameSlot kWeaponServices[] = {{28, "DropWeapon"}, {30, "SelectWeapon"}};
// Classes whose chain of bases reaches CBaseEntity inherit these rows. Such a class needs at least
// 189 slots, or index 188 falls outside its table and CollisionRulesChanged is no longer found for
// it.
constexpr GameSlot kBaseEntity[] = {
    {28, "NetworkStateChanged"}, {165, "Teleport"}, {188, "CollisionRulesChanged"}};
// g_ResourceNameResolver in kGlobals is an object of this class, and g_pResourceNameResolver holds
// that object's address.
constexpr GameSlot kResourceNameResolver[] = {{1, "Resolve", kAssembled}};
// Shared by both NetworkVar classes, whose outer class keeps the symbols apart. The pawn and
// controller tables above spell out the same prefixes as owners, so their slot 1 leads to the same
// functions; a renamed NetworkVar class has to be renamed there too.
constexpr GameSlot kNetworkVar[] = {{1, "StateChanged"}};
constexpr GameSlot kNetworkServerService[] = {{23, "GetGameServer"}, {26, "StartupServer"}};
constexpr GameSlot kNetworkGameServer[] = {{7, "GetGlobals"},
                                           {11, "GetTickCount"},
                                           {12, "GetMaxClients"},
                                           {25, "GetMapName"},
                                           {28, "GetTime"}};
constexpr GameSlot kEngineServer[] = {{34, "IsSteamActive"},    {39, "GetPlayerUserId"},
                                      {45, "ServerCommand"},    {46, "ClientCommand"},
                                      {70, "GetClientSteamId"}, {75, "IsClientFullyAuthenticated"},
                                      {88, "DisconnectClient"}};
constexpr GameSlot kNetworkMessages[] = {{9, "DeallocateMessage"},
                                         {13, "FindNetworkMessage"},
                                         {14, "FindNetworkMessagePartial"},
                                         {30, "FindNetworkMessageById"}};
constexpr GameSlot kNetworkSerializerPB[] = {
    {1, "GetNetMessageInfo"}, {2, "GetNetMessageMetadata"}, {6, "AllocateMessage"}};
constexpr GameSlot kGameEventSystem[] = {{15, "PostEventAbstract"}};
constexpr GameSlot kEntityResourceManifest[] = {{2, "AddResource"}};
constexpr GameSlot kServerSideClientBase[] = {{61, "SetName"}};
// The highest index, 44, must stay below the 48 slots that kClasses gives CCvar, because
// FindGameSlot rejects an index at or past the count before it looks at any row.
constexpr GameSlot kCvar[] = {{11, "FindConVar"},           {17, "FindConCommand"},
                              {20, "DispatchConCommand"},   {32, "GetCommandBreakCharacters"},
                              {41, "GetConVarData"},        {42, "RegisterConCommand"},
                              {43, "UnregisterConCommand"}, {44, "GetConCommandData"}};
constexpr GameSlot kSchemaSystem[] = {{11, "GlobalTypeScope"}, {13, "FindTypeScopeForModule"}};
constexpr GameSlot kSchemaTypeScope[] = {{2, "FindDeclaredClass"}};
constexpr GameSlot kSchemaType[] = {{3, "GetSizeAndAlignment"}};
// Steam user data: ISteamGameServer ("SteamGameServer015").
constexpr GameSlot kSteamGameServer[] = {{41, "BUpdateUserData"}};
// C++ has no arrays of length zero, so this one holds a dummy row. Classes without used slots take
// std::span(kNone, 0), which leaves the dummy out; passing kNone itself would turn slot 0 into a
// used slot with an empty method name.
constexpr GameSlot kNone[] = {{0, ""}};

// Slot counts leave room past the highest used slot; the checks of the plug-in read whole
// leading runs of slots (26 of the movement services, 8 of the game-rules system).
constexpr GameClass kClasses[] = {
    {"server.dll", "type_info", "", 1, std::span(kNone, 0)},
    {"server.dll", "CSource2Server", "", 64, kSource2Server},
    {"server.dll", "CSource2GameClients", "", 32, kSource2GameClients},
    {"server.dll", "CGameEventManager", "", 16, kGameEventManager},
    {"server.dll", "CGameEvent", "", 32, kGameEvent},
    {"server.dll", "CLegacyGameEventListener", "", 4, kLegacyGameEventListener},
    {"server.dll", "CNavPhysicsInterface", "", 8, kNavPhysicsInterface},
    {"server.dll", "CGameRulesGameSystem", "", 16, kGameRulesGameSystem},
    {"server.dll", "CPlayer_MovementServices", "", 32, kMovementServices},
    {"server.dll", "CCSPlayer_MovementServices", "", 32, kMovementServices},
    {"server.dll", "CCSObserver_MovementServices", "", 32, kMovementServices},
    // The button-state block of a user command starts with this table's address.
    {"server.dll", "CInButtonState", "", 4, std::span(kNone, 0)},
    {"server.dll", "CCSPlayerController", "", 280, kPlayerController, "CBaseEntity"},
    {"server.dll", "CCSPlayer_ItemServices", "", 32, kItemServices},
    {"server.dll", "CCSPlayer_WeaponServices", "", 32, kWeaponServices},
    {"server.dll", "CBaseEntity", "", 192, kBaseEntity},
    // The designer name "basemodelentity": a model entity with CBaseEntity's used slots.
    {"server.dll", "CBaseModelEntity", "", 192, std::span(kNone, 0), "CBaseEntity"},
    // The designer name "entity_blocker": the same used slots (Teleport, CollisionRulesChanged).
    {"server.dll", "CEntityBlocker", "", 192, std::span(kNone, 0), "CBaseModelEntity"},
    // The player's entities and the objects they point to (sim/server/sim_players.h).
    {"server.dll", "CCSPlayerPawn", "", 200, kPlayerPawn, "CBaseEntity"},
    {"server.dll", "CCSObserverPawn", "", 200, kPlayerPawn, "CBaseEntity"},
    {"server.dll", "CCSPlayer_CameraServices", "", 16, std::span(kNone, 0)},
    {"server.dll", "CCSObserver_CameraServices", "", 16, std::span(kNone, 0)},
    {"server.dll", "CCSPlayer_ObserverServices", "", 16, std::span(kNone, 0)},
    {"server.dll", "CCSObserver_ObserverServices", "", 16, std::span(kNone, 0)},
    {"server.dll", "CCSPlayerController_InGameMoneyServices", "", 16, std::span(kNone, 0)},
    {"server.dll", "CCSBot", "", 16, std::span(kNone, 0)},
    {"server.dll", "CBodyComponent", "", 8, std::span(kNone, 0)},
    {"server.dll", "CGameSceneNode", "", 8, std::span(kNone, 0)},
    {"server.dll", "CCSCustomPlayerCamera", "", 192, std::span(kNone, 0), "CBaseEntity"},
    {"server.dll", "CResourceNameResolver", "", 4, kResourceNameResolver},
    {"server.dll", "CGameEntitySystem", "", 8, std::span(kNone, 0)},
    // NetworkVar classes: which Schema field (outer class, "NetworkVar_" + field) has its own
    // state-changed function; the simulator routes and records them from these rows.
    {"server.dll", "NetworkVar_m_pWeaponServices", "CBasePlayerPawn", 4, kNetworkVar},
    {"server.dll", "NetworkVar_m_pInGameMoneyServices", "CCSPlayerController", 4, kNetworkVar},
    {"engine2.dll", "type_info", "", 1, std::span(kNone, 0)},
    {"engine2.dll", "CNetworkServerService", "", 40, kNetworkServerService},
    {"engine2.dll", "CEntityResourceManifest", "", 8, kEntityResourceManifest},
    {"engine2.dll", "CServerSideClientBase", "", 72, kServerSideClientBase},
    // IVEngineServer2: its object is also the address the native runtime binds engine2 by.
    {"engine2.dll", "CEngineServer", "", 96, kEngineServer},
    {"engine2.dll", "CNetworkGameServer", "", 32, kNetworkGameServer},
    {"engine2.dll", "CGameEventSystem", "", 32, kGameEventSystem},
    {"engine2.dll", "CNetworkMessages", "", 32, kNetworkMessages},
    // A network message descriptor; the instances it allocates are protobuf messages.
    {"engine2.dll", "CNetworkSerializerPB", "", 8, kNetworkSerializerPB},
    // Interfaces the plug-in binds by version string but calls nothing of yet.
    {"engine2.dll", "CGameResourceService", "", 16, std::span(kNone, 0)},
    {"tier0.dll", "type_info", "", 1, std::span(kNone, 0)},
    {"tier0.dll", "CCvar", "", 48, kCvar},
    {"schemasystem.dll", "type_info", "", 1, std::span(kNone, 0)},
    {"schemasystem.dll", "CSchemaSystem", "", 32, kSchemaSystem},
    {"schemasystem.dll", "CSchemaSystemTypeScope", "", 8, kSchemaTypeScope},
    {"schemasystem.dll", "CSchemaType", "", 8, kSchemaType},
    // Steam user data.
    {"steam_api64.dll", "type_info", "", 1, std::span(kNone, 0)},
    {"steam_api64.dll", "CSteamGameServer", "", 48, kSteamGameServer},
};

// The last field depends on the kind of start value: kAddressOf names another global, kObjectOf
// names a class, and kZero needs no name. A pointer may come before its target, as
// g_pResourceNameResolver does, so all addresses have to be known before pointers are filled in.
// The listener array takes (4 + 64) * 16 = 1088 bytes.
constexpr GameGlobal kGlobals[] = {
    {"server.dll", "g_pEntitySystem", 8, GlobalInit::kZero, ""},
    {"server.dll", "g_pPhysicsQueryManager", 8, GlobalInit::kZero, ""},
    {"server.dll", "g_pResourceNameResolver", 8, GlobalInit::kAddressOf, "g_ResourceNameResolver"},
    {"server.dll", "g_ResourceNameResolver", 16, GlobalInit::kObjectOf, "CResourceNameResolver"},
    {"server.dll", "g_pGameEventManager", 8, GlobalInit::kAddressOf, "g_GameEventManager"},
    {"server.dll", "g_GameEventManager", 64, GlobalInit::kObjectOf, "CGameEventManager"},
    {"server.dll", "g_pLegacyGameEventListeners", 8, GlobalInit::kAddressOf,
     "g_LegacyGameEventListeners"},
    // Four header entries and one 16-byte entry per player slot.
    {"server.dll", "g_LegacyGameEventListeners", (4 + 64) * 16, GlobalInit::kZero, ""},
    // The IServerGameDLL and IVEngineServer2 objects live inside their libraries, as the
    // game's do: the native runtime binds each module by such an address.
    {"server.dll", "g_Source2Server", 16, GlobalInit::kObjectOf, "CSource2Server"},
    {"engine2.dll", "g_EngineServer", 16, GlobalInit::kObjectOf, "CEngineServer"},
};

// The second field is the name a caller looks up, the third the plain symbol behind it. They
// differ only for the C++ functions of tier0.dll, whose MSVC-decorated names encode the parameter
// types. A look-up by name compares the whole text, so one changed character makes the export
// impossible to find.
constexpr GameExport kExports[] = {
    {"server.dll", "CreateInterface", "CreateInterface"},
    {"engine2.dll", "CreateInterface", "CreateInterface"},
    {"tier0.dll", "CreateInterface", "CreateInterface"},
    {"tier0.dll", "Plat_GetGameDirectory", "Plat_GetGameDirectory"},
    {"tier0.dll", "MemAlloc_Alloc", "MemAlloc_Alloc"},
    {"tier0.dll", "MemAlloc_Free", "MemAlloc_Free"},
    {"tier0.dll", "RegisterStringToken", "RegisterStringToken"},
    {"tier0.dll", "Warning", "Warning"},
    {"tier0.dll",
     "?LoadKV3@@YA_NPEAVCKV3Arena@@PEAVCUtlString@@PEAVCUtlBuffer@@AEBUKV3ID_t@@PEBDI@Z",
     "LoadKV3"},
    {"tier0.dll", "?LoadKV3FromFile@@YA_NPEAVCKV3Arena@@PEAVCUtlString@@PEBD2AEBUKV3ID_t@@I@Z",
     "LoadKV3FromFile"},
    // The KV3 in-memory loader's input buffer: what a caller needs to build one.
    {"tier0.dll", "??0CUtlBuffer@@QEAA@HHH@Z", "CUtlBuffer_Construct"},
    {"tier0.dll", "??1CUtlBuffer@@QEAA@XZ", "CUtlBuffer_Destruct"},
    {"tier0.dll", "?Put@CUtlBuffer@@QEAAXPEBXH@Z", "CUtlBuffer_Put"},
    {"tier0.dll", "?Base@CUtlBuffer@@QEAAPEAXXZ", "CUtlBuffer_Base"},
    {"schemasystem.dll", "CreateInterface", "CreateInterface"},
    {"steam_api64.dll", "SteamAPI_RegisterCallback", "SteamAPI_RegisterCallback"},
    {"steam_api64.dll", "SteamAPI_UnregisterCallback", "SteamAPI_UnregisterCallback"},
    {"steam_api64.dll", "SteamInternal_ContextInit", "SteamInternal_ContextInit"},
    {"steam_api64.dll", "SteamInternal_FindOrCreateGameServerInterface",
     "SteamInternal_FindOrCreateGameServerInterface"},
    {"steam_api64.dll", "SteamGameServer_GetHSteamUser", "SteamGameServer_GetHSteamUser"},
};

// Each row gives an id, a module, the symbol of the function and its bytes, where ? stands for any
// byte. The module can't be derived from the id: "core.game_event_manager.global" lies in
// server.dll. The patterns of SetDialogVariableStringForPlayer and SetHasClassForPlayer are the
// same up to their last five bytes, where one has 4C and the other 44. Cutting off that end would
// make each of them match both functions.
constexpr AuditedPattern kPatterns[] = {
    {"server.CCSPlayerPawn.GetCustomCamera", "server.dll", "CCSPlayerPawn_GetCustomCamera",
     "40 55 41 55 48 8D 6C 24 ? 48 81 EC ? ? ? ? 4C 8B E9 48 85 C9 75 ? 33 C0 48 81 C4 ? ? ? ? "
     "41 5D 5D C3 E8 ? ? ? ? 48 85 C0 0F 85 ? ? ? ?"},
    {"server.CCSPlayerController.SwitchTeam", "server.dll", "CCSPlayerController_SwitchTeam",
     "40 53 57 48 81 EC ? ? ? ? 48 8B D9 8B FA"},
    {"server.CBasePlayerController.SetPawn", "server.dll", "CBasePlayerController_SetPawn",
     "44 88 4C 24 ? 53 57 41 54 41 56 41 57 48 83 EC"},
    {"server.CCSCustomPlayerCamera.SetMode", "server.dll", "CCSCustomPlayerCamera_SetMode",
     "48 89 5C 24 ? 48 89 74 24 ? 57 48 83 EC ? 0F B6 F2 48 8B F9 38 91 ? ? ? ? 74 ?"},
    {"server.CCSCustomPlayerCamera.SetFollowConfig", "server.dll",
     "CCSCustomPlayerCamera_SetFollowConfig",
     "48 8B C4 48 89 58 ? 48 89 70 ? 48 89 78 ? 55 41 54 41 55 41 56 41 57 48 8D A8 ? ? ? ? 48 "
     "81 EC ? ? ? ? 44 8B 91 ? ? ? ?"},
    {"server.CEntityInstance.AcceptInput", "server.dll", "CEntityInstance_AcceptInput",
     "48 89 5C 24 ? 48 89 6C 24 ? 56 57 41 56 48 81 EC ? ? ? ? 4D 8B F0 48 8B F1 48 8B 0D ? ? ? "
     "? 4C 8B C2"},
    {"server.UTIL.CreateEntityByName", "server.dll", "UTIL_CreateEntityByName",
     "48 83 EC 48 C6 44 24 30 00"},
    {"server.CBaseEntity.DispatchSpawn", "server.dll", "CBaseEntity_DispatchSpawn",
     "48 89 5C 24 10 57 48 83 EC 30 48 8B DA 48 8B F9 48 85 C9"},
    {"server.UTIL.Remove", "server.dll", "UTIL_Remove", "48 85 C9 74 ? 48 8B D1 48 8B 0D ? ? ? ?"},
    {"server.CBaseModelEntity.SetModel", "server.dll", "CBaseModelEntity_SetModel",
     "40 53 48 83 EC ? 48 8B D9 4C 8B C2 48 8B 0D ? ? ? ? 48 8D 54 24 ? 48 8B 01 FF 50 ? 48 8B "
     "54 24 ? 48 8B CB E8 ? ? ? ? 48 83 C4 ? 5B C3 CC CC CC CC CC CC CC CC CC CC CC CC CC CC "
     "CC 48 89 5C 24"},
    {"server.CEntityIOOutput.FireOutputInternal", "server.dll",
     "CEntityIOOutput_FireOutputInternal",
     "48 8B C4 48 89 58 ? 48 89 70 ? 48 89 48 ? 55 57 41 54 41 55 41 57 48 8D 68 ? 48 81 EC ? ? "
     "? ? 0F 29 70 ? 4D 8B E9"},
    {"core.game_event_manager.global", "server.dll", "GameEventManager_LoadSite",
     "48 8B 0D ? ? ? ? E8 ? ? ? ? 45 33 FF 4C 39 7D ? 75 ?"},
    {"server.legacy_game_event_listener", "server.dll", "LegacyGameEventListener_ForSlot",
     "48 8B 15 ? ? ? ? 48 85 D2 74 ? 85 C9 74 ? 78 ? 83 F9 40 7C ? 33 C0 C3 48 63 C1 48 83 C0 "
     "04 48 C1 E0 04 48 03 C2 C3"},
    {"server.CCSCustomHudLayout.SetInputCaptureEnabled", "server.dll",
     "CCSCustomHudLayout_SetInputCaptureEnabled",
     "85 D2 78 ? 48 89 5C 24 ? 56 48 83 EC ? 48 89 7C 24 ? 41 0F B6 F0 48 8D B9 ? ? ? ? 48 63 "
     "DA 3B 1F 7D ?"},
    {"server.CCSCustomHudLayout.SetDialogVariableStringForPlayer", "server.dll",
     "CCSCustomHudLayout_SetDialogVariableStringForPlayer",
     "85 D2 0F 88 ? ? ? ? 53 55 56 48 83 EC ? 48 63 DA 49 8B E9 49 8B C0 48 8B F1 48 89 7C 24 ? "
     "3B 99 ? ? ? ? 0F 8D ? ? ? ? 4C 89 74 24 ? 4C 8D 44 24 ? 45 33 F6 48 8B D0 66 44 89 74 24 ? "
     "E8 ? ? ? ? 84 C0 74 ? 4C 8D 44 24 ? 66 44 89 74 24 ? 48 8B D5 48 8B CE E8 ? ? ? ? 84 C0 74 "
     "? 0F B6 86 ? ? ? ? A8 02 74 ? A8 01 75 ? 4C 8D 44 24 ? 48 C7 44 24 ? FF FF FF FF B2 03 48 "
     "8D 8E ? ? ? ? E8 ? ? ? ? 4C 8B 4C 24 ?"},
    {"engine2.INetworkMessageProcessingPreFilter.FilterMessage", "engine2.dll",
     "CNetworkMessagePreFilter_FilterMessage", "40 53 48 83 EC ? 48 8B 02 48 8B D9 48 8B CA"},
    {"server.CCSCustomHudLayout.SetHasClassForPlayer", "server.dll",
     "CCSCustomHudLayout_SetHasClassForPlayer",
     "85 D2 0F 88 ? ? ? ? 53 55 56 48 83 EC ? 48 63 DA 49 8B E9 49 8B C0 48 8B F1 48 89 7C 24 ? "
     "3B 99 ? ? ? ? 0F 8D ? ? ? ? 4C 89 74 24 ? 4C 8D 44 24 ? 45 33 F6 48 8B D0 66 44 89 74 24 ? "
     "E8 ? ? ? ? 84 C0 74 ? 4C 8D 44 24 ? 66 44 89 74 24 ? 48 8B D5 48 8B CE E8 ? ? ? ? 84 C0 74 "
     "? 0F B6 86 ? ? ? ? A8 02 74 ? A8 01 75 ? 4C 8D 44 24 ? 48 C7 44 24 ? FF FF FF FF B2 03 48 "
     "8D 8E ? ? ? ? E8 ? ? ? ? 44 8B 4C 24 ?"},
};

// Each index repeats the one in the slot table of the named class, for example 274 for Respawn in
// kPlayerController. The two are written independently and nothing in these look-ups compares
// them, so a moved slot must be changed in both.
constexpr AuditedSlot kSlots[] = {
    {"server.CCSPlayerController.Respawn", "server.dll", "CCSPlayerController", "Respawn", 274},
    {"server.CCSPlayerController.ChangeTeam", "server.dll", "CCSPlayerController", "ChangeTeam",
     105},
    {"engine2.CEntityResourceManifest.AddResource", "engine2.dll", "CEntityResourceManifest",
     "AddResource", 2},
    {"server.CGameRulesGameSystem.BuildGameSessionManifest", "server.dll", "CGameRulesGameSystem",
     "BuildGameSessionManifest", 7},
    {"engine2.CServerSideClientBase.SetName", "engine2.dll", "CServerSideClientBase", "SetName",
     61},
    {"server.CCSPlayer_ItemServices.GiveNamedItem", "server.dll", "CCSPlayer_ItemServices",
     "GiveNamedItem", 23},
    {"server.CCSPlayer_ItemServices.RemoveWeapons", "server.dll", "CCSPlayer_ItemServices",
     "RemoveWeapons", 27},
    {"server.CCSPlayer_WeaponServices.SelectWeapon", "server.dll", "CCSPlayer_WeaponServices",
     "SelectWeapon", 30},
    {"server.CCSPlayer_WeaponServices.DropWeapon", "server.dll", "CCSPlayer_WeaponServices",
     "DropWeapon", 28},
    {"server.CBaseEntity.CollisionRulesChanged", "server.dll", "CBaseEntity",
     "CollisionRulesChanged", 188},
    {"server.TraceShape", "server.dll", "CNavPhysicsInterface", "TraceShape", 3},
};

}  // namespace

// The prefix is unique only within one module, since each module has its own type_info. For a
// nested class the outer name comes first: CBasePlayerPawn_NetworkVar_m_pWeaponServices.
std::string GameClass::CodePrefix() const {
    return outer.empty() ? std::string(name) : std::string(outer) + "_" + std::string(name);
}

// Call this on the class that FindGameSlot returned, not on the class that was asked about. Slot
// 165 of CCSPlayerController is found in CBaseEntity and gives CBaseEntity_Teleport; asking the
// controller for the symbol would give CCSPlayerController_Teleport, which no row describes.
std::string GameClass::SlotSymbol(const GameSlot& slot) const {
    // An owner replaces the whole prefix, outer class included. That is how CCSPlayerPawn and
    // CCSObserverPawn both arrive at CCSPlayerPawnBase_Teleport for slot 165.
    const std::string prefix = slot.owner.empty() ? CodePrefix() : std::string(slot.owner);
    return prefix + "_" + std::string(slot.method);
}

// Builds the name that an MSVC type descriptor stores, which is what a search for a class by its
// RTTI compares. CCvar becomes .?AVCCvar@@.
std::string GameClass::DecoratedName() const {
    // The V marks a class; MSVC writes U for a struct, so a row always describes a type declared
    // as class.
    std::string decorated = ".?AV" + std::string(name) + "@";
    if (!outer.empty()) {
        // Decorated scopes run from the inside out, the reverse of CodePrefix:
        // .?AVNetworkVar_m_pWeaponServices@CBasePlayerPawn@@.
        decorated += std::string(outer) + "@";
    }
    // Each name has its own closing @, and this further one ends the list of scopes. Without it
    // the text would match no descriptor.
    return decorated + "@";
}

// This span and the five below view constant arrays that live as long as the program, so callers
// may keep the spans and pointers to their rows.
std::span<const GameModule> GameModules() {
    return kModules;
}
// The rows of all modules come in one list; a caller that wants a single library has to filter by
// the module field.
std::span<const GameClass> GameClasses() {
    return kClasses;
}
std::span<const GameGlobal> GameGlobals() {
    return kGlobals;
}
std::span<const GameExport> GameExports() {
    return kExports;
}
std::span<const AuditedPattern> AuditedPatterns() {
    return kPatterns;
}
std::span<const AuditedSlot> AuditedSlots() {
    return kSlots;
}

// Returns a pointer into the constant table, which the caller must not free, or null for an
// unknown name.
const GameModule* FindGameModule(std::string_view name) {
    for (const GameModule& module : kModules) {
        if (module.name == name) {
            return &module;
        }
    }
    return nullptr;
}

// The module is part of the key because type_info has a row in each of them. The result is null
// when no row fits both.
const GameClass* FindGameClass(std::string_view module, std::string_view name) {
    for (const GameClass& gameClass : kClasses) {
        // The outer class is not compared, so a nested class is found by its inner name alone, for
        // example NetworkVar_m_pWeaponServices. If two nested classes of one module shared that
        // name, the first row would win.
        if (gameClass.module == module && gameClass.name == name) {
            return &gameClass;
        }
    }
    return nullptr;
}

// Returns the row together with the class that holds it, because the symbol depends on that class.
// The nearest class wins: slot 165 of CCSPlayerPawn comes from kPlayerPawn, while slot 188 is
// missing there and comes from CBaseEntity.
GameSlotSource FindGameSlot(const GameClass& game_class, std::uint32_t index) {
    // Valid indices run from 0 to slotCount - 1, so for CCvar 47 passes and 48 does not.
    if (index >= game_class.slotCount) {
        return {};
    }
    const GameClass* link = &game_class;
    // Bounded, so that a table whose bases loop cannot hang the generator.
    for (std::size_t steps = 0; link != nullptr && steps <= std::size(kClasses); ++steps) {
        // The class's own rows are read before its base is followed, which is what lets a derived
        // class override an inherited slot.
        for (const GameSlot& slot : link->slots) {
            if (slot.index == index) {
                return {link, &slot};
            }
        }
        // A base is looked up in the module of the derived class, so inheritance can't cross
        // libraries. A base name without a row gives null and ends the walk just like an empty
        // one.
        link = link->base.empty() ? nullptr : FindGameClass(link->module, link->base);
        // An index past the end of the base's table belongs to a slot the derived class added, so
        // no base can supply it. Slot 200 of CCSPlayerController lies within its 280 slots but
        // past the 192 of CBaseEntity, and therefore counts as unused.
        if (link != nullptr && index >= link->slotCount) {
            return {};
        }
    }
    // Reached when the chain ends without a row for the index. The empty result is the same as for
    // an index out of range, so a caller that must tell them apart has to compare with slotCount
    // itself.
    return {};
}

}  // namespace vorelix::sim::game
