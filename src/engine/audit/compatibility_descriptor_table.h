/*
 * Builds, at compile time, a constant table that says how to locate particular functions and one
 * global in server.dll and engine2.dll, and offers a lookup by id. A row ties its locating data,
 * either a byte pattern or a class, slot and relative address, to the digest of the module it was
 * audited against. It also carries a capability and a policy string as plain data; nothing here
 * acts on them. Control is simple: a caller passes an id to FindCompatibilityDescriptor, which
 * scans the finished table and hands back a pointer into it. There is no mutable state, so no
 * set-up call or locking is needed before a lookup.
 */
#pragma once
// The audited bindings, one named row each: the only place where byte patterns, slots and
// audited addresses of the game's libraries are written down. The digests and addresses come
// from audited_game_build.h.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/audit/audited_game_build.h"
#include "engine/pe/compatibility_descriptor.h"

namespace vorelix::engine {

// Must equal the number of rows written below, and has to be changed together with them. It is
// currently 28: 17 pattern rows and 11 virtual-table rows. One row too many is a compile error,
// because the initializer no longer fits the array. One row too few compiles: with the count at 29
// and 28 rows written, std::array fills the last element from the struct's defaults, and the
// lookup loop would visit that filler row like a real one. So when a row is removed, lower the
// count in the same edit.
inline constexpr std::size_t kCompatibilityDescriptorCount = 28;

namespace descriptor_detail {
// Shared by all the rows, so the platform is spelled once. The module and digest are chosen row by
// row instead and must agree: a server.dll row takes kServerDigest, and the three engine2.dll rows
// (AddResource, SetName and FilterMessage) take kEngine2Digest. Mixing them still compiles, since
// both digests are used as the same kind of value, but the row would then pair a library with
// another library's digest. Take the library from the module field and not from the id:
// core.game_event_manager.global has no library prefix, yet its module is server.dll.
inline constexpr std::string_view kPlatform = "windows-x64";
// The same note goes on both kinds of row, but it speaks of the digest and addresses only.
// Patterns, expected match counts, slot numbers and the two rip values are typed by hand in the
// table, so regenerating the game images does not update them. For example, CollisionRulesChanged
// gets its rva from the generated header, while its slot, 188, is a literal here. When the audited
// build changes, those literals have to be checked against the new libraries by hand, because a
// slot that has moved still compiles beside a fresh rva.
inline constexpr std::string_view kAuditNote =
    "Audited on the generated game images: digest and addresses derived by the build.";
}  // namespace descriptor_detail

// The lambda gives the two using-declarations a scope of their own, so the short names stay out of
// vorelix::engine. Since the variable is inline constexpr, the lambda runs during compilation and
// the program holds one read-only table, whose row addresses stay valid until exit. A kPattern row
// fills pattern and expectedMatches; a kVirtualTable row fills className, methodName, slot and
// rva. Fields left out take the struct's defaults. Designated initializers must follow the
// struct's declaration order, so a misplaced field does not compile, whereas a misspelt policy or
// capability does, being just text.
inline constexpr std::array<CompatibilityDescriptor, kCompatibilityDescriptorCount>
    kCompatibilityDescriptors = [] {
        using descriptor_detail::kAuditNote;
        using descriptor_detail::kPlatform;
        // Long patterns are adjacent literals that the compiler joins, so each piece except the
        // last ends in a space; without it "33 " and "C0" would fuse into "33C0".
        // SetDialogVariableStringForPlayer and SetHasClassForPlayer differ in a single byte near
        // their ends, 4C against 44, so cutting either pattern before that byte would make it fit
        // both functions and break its single expected match. In the game event manager row, three
        // fixed bytes precede four open ones, hence displacement offset 3 and instruction length 3
        // + 4 = 7. An x64 displacement counts from the instruction's end: a match at 0x1000
        // holding 0x2000 gives 0x3007.
        return std::array<CompatibilityDescriptor, kCompatibilityDescriptorCount>{{
            {
                .id = "server.CCSPlayerPawn.GetCustomCamera",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_camera",
                .policy = "degrade-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "40 55 41 55 48 8D 6C 24 ? 48 81 EC ? ? ? ? 4C 8B E9 48 85 C9 75 ? 33 "
                           "C0 48 81 C4 ? ? ? ? 41 5D 5D C3 E8 ? ? ? ? 48 85 C0 0F 85 ? ? ? ?",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSPlayerController.Respawn",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.players",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayerController",
                .methodName = "Respawn",
                .slot = 274,
                .rva = audited::kCCSPlayerControllerRespawnRva,
            },
            {
                .id = "server.CCSPlayerController.ChangeTeam",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.players",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayerController",
                .methodName = "ChangeTeam",
                .slot = 105,
                .rva = audited::kCCSPlayerControllerChangeTeamRva,
            },
            {
                .id = "server.CCSPlayerController.SwitchTeam",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.players",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "40 53 57 48 81 EC ? ? ? ? 48 8B D9 8B FA",
                .expectedMatches = 1,
            },
            {
                .id = "server.CBasePlayerController.SetPawn",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.players",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "44 88 4C 24 ? 53 57 41 54 41 56 41 57 48 83 EC",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSCustomPlayerCamera.SetMode",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_camera",
                .policy = "degrade-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 89 5C 24 ? 48 89 74 24 ? 57 48 83 EC ? 0F B6 F2 48 8B F9 38 91 ? ? "
                           "? ? 74 ?",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSCustomPlayerCamera.SetFollowConfig",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_camera",
                .policy = "degrade-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 8B C4 48 89 58 ? 48 89 70 ? 48 89 78 ? 55 41 54 41 55 41 56 41 57 "
                           "48 8D A8 ? ? ? ? 48 81 EC ? ? ? ? 44 8B 91 ? ? ? ?",
                .expectedMatches = 1,
            },
            {
                .id = "engine2.CEntityResourceManifest.AddResource",
                .module = "engine2.dll",
                .platform = kPlatform,
                .digest = audited::kEngine2Digest,
                .capability = "core.resource_manifest",
                .policy = "degrade-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CEntityResourceManifest",
                .methodName = "AddResource",
                .slot = 2,
                .rva = audited::kCEntityResourceManifestAddResourceRva,
            },
            {
                .id = "server.CGameRulesGameSystem.BuildGameSessionManifest",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.resource_manifest",
                .policy = "degrade-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CGameRulesGameSystem",
                .methodName = "BuildGameSessionManifest",
                .slot = 7,
                .rva = audited::kCGameRulesGameSystemBuildGameSessionManifestRva,
            },
            {
                .id = "engine2.CServerSideClientBase.SetName",
                .module = "engine2.dll",
                .platform = kPlatform,
                .digest = audited::kEngine2Digest,
                .capability = "players.server_side_client",
                .policy = "fail-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CServerSideClientBase",
                .methodName = "SetName",
                .slot = 61,
                .rva = audited::kCServerSideClientBaseSetNameRva,
            },
            {
                .id = "server.CEntityInstance.AcceptInput",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_weapons",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 89 5C 24 ? 48 89 6C 24 ? 56 57 41 56 48 81 EC ? ? ? ? 4D 8B F0 48 "
                           "8B F1 48 8B 0D ? ? ? ? 4C 8B C2",
                .expectedMatches = 1,
            },
            {
                .id = "server.UTIL.CreateEntityByName",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.entity_lifecycle",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 83 EC 48 C6 44 24 30 00",
                .expectedMatches = 1,
            },
            {
                .id = "server.CBaseEntity.DispatchSpawn",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.entity_lifecycle",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 89 5C 24 10 57 48 83 EC 30 48 8B DA 48 8B F9 48 85 C9",
                .expectedMatches = 1,
            },
            {
                .id = "server.UTIL.Remove",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.entity_lifecycle",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 85 C9 74 ? 48 8B D1 48 8B 0D ? ? ? ?",
                .expectedMatches = 1,
            },
            {
                .id = "server.CBaseModelEntity.SetModel",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.entity_lifecycle",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "40 53 48 83 EC ? 48 8B D9 4C 8B C2 48 8B 0D ? ? ? ? 48 8D 54 24 ? 48 "
                           "8B 01 FF 50 ? 48 8B 54 24 ? 48 8B CB E8 ? ? ? ? 48 83 C4 ? 5B C3 CC CC "
                           "CC CC CC CC CC CC CC CC CC CC CC CC CC 48 89 5C 24",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSPlayer_ItemServices.GiveNamedItem",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_weapons",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayer_ItemServices",
                .methodName = "GiveNamedItem",
                .slot = 23,
                .rva = audited::kCCSPlayerItemServicesGiveNamedItemRva,
            },
            {
                .id = "server.CCSPlayer_ItemServices.RemoveWeapons",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_weapons",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayer_ItemServices",
                .methodName = "RemoveWeapons",
                .slot = 27,
                .rva = audited::kCCSPlayerItemServicesRemoveWeaponsRva,
            },
            {
                .id = "server.CCSPlayer_WeaponServices.SelectWeapon",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_weapons",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayer_WeaponServices",
                .methodName = "SelectWeapon",
                .slot = 30,
                .rva = audited::kCCSPlayerWeaponServicesSelectWeaponRva,
            },
            {
                .id = "server.CCSPlayer_WeaponServices.DropWeapon",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.player_weapons",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CCSPlayer_WeaponServices",
                .methodName = "DropWeapon",
                .slot = 28,
                .rva = audited::kCCSPlayerWeaponServicesDropWeaponRva,
            },
            {
                .id = "server.CBaseEntity.CollisionRulesChanged",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.players",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CBaseEntity",
                .methodName = "CollisionRulesChanged",
                .slot = 188,
                .rva = audited::kCBaseEntityCollisionRulesChangedRva,
            },
            {
                .id = "server.CEntityIOOutput.FireOutputInternal",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.entity_output",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 8B C4 48 89 58 ? 48 89 70 ? 48 89 48 ? 55 57 41 54 41 55 41 57 48 "
                           "8D 68 ? 48 81 EC ? ? ? ? 0F 29 70 ? 4D 8B E9",
                .expectedMatches = 1,
            },
            {
                .id = "core.game_event_manager.global",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.game_events",
                .policy = "reject-plugin",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 8B 0D ? ? ? ? E8 ? ? ? ? 45 33 FF 4C 39 7D ? 75 ?",
                .expectedMatches = 1,
                .ripDisplacementOffset = 3,
                .ripInstructionLength = 7,
                .dereferenceCount = 1,
            },
            {
                .id = "server.TraceShape",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.trace",
                .policy = "disable-module",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kVirtualTable,
                .className = "CNavPhysicsInterface",
                .methodName = "TraceShape",
                .slot = 3,
                .rva = audited::kCNavPhysicsInterfaceTraceShapeRva,
            },
            {
                .id = "server.legacy_game_event_listener",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.menu_hud",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "48 8B 15 ? ? ? ? 48 85 D2 74 ? 85 C9 74 ? 78 ? 83 F9 40 7C ? 33 C0 C3 "
                           "48 63 C1 48 83 C0 04 48 C1 E0 04 48 03 C2 C3",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSCustomHudLayout.SetInputCaptureEnabled",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.menu_hud",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "85 D2 78 ? 48 89 5C 24 ? 56 48 83 EC ? 48 89 7C 24 ? 41 0F B6 F0 48 8D "
                           "B9 ? ? ? ? 48 63 DA 3B 1F 7D ?",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSCustomHudLayout.SetDialogVariableStringForPlayer",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.menu_hud",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "85 D2 0F 88 ? ? ? ? 53 55 56 48 83 EC ? 48 63 DA 49 8B E9 49 8B C0 48 "
                           "8B F1 48 89 7C 24 ? 3B 99 ? ? ? ? 0F 8D ? ? ? ? 4C 89 74 24 ? 4C 8D 44 "
                           "24 ? 45 33 F6 48 8B D0 66 44 89 74 24 ? E8 ? ? ? ? 84 C0 74 ? 4C 8D 44 "
                           "24 ? 66 44 89 74 24 ? 48 8B D5 48 8B CE E8 ? ? ? ? 84 C0 74 ? 0F B6 86 "
                           "? ? ? ? A8 02 74 ? A8 01 75 ? 4C 8D 44 24 ? 48 C7 44 24 ? FF FF FF FF "
                           "B2 03 48 8D 8E ? ? ? ? E8 ? ? ? ? 4C 8B 4C 24 ?",
                .expectedMatches = 1,
            },
            {
                .id = "engine2.INetworkMessageProcessingPreFilter.FilterMessage",
                .module = "engine2.dll",
                .platform = kPlatform,
                .digest = audited::kEngine2Digest,
                .capability = "core.menu_hud",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "40 53 48 83 EC ? 48 8B 02 48 8B D9 48 8B CA",
                .expectedMatches = 1,
            },
            {
                .id = "server.CCSCustomHudLayout.SetHasClassForPlayer",
                .module = "server.dll",
                .platform = kPlatform,
                .digest = audited::kServerDigest,
                .capability = "core.menu_hud",
                .policy = "disable-feature",
                .auditNote = kAuditNote,
                .form = DescriptorForm::kPattern,
                .pattern = "85 D2 0F 88 ? ? ? ? 53 55 56 48 83 EC ? 48 63 DA 49 8B E9 49 8B C0 48 "
                           "8B F1 48 89 7C 24 ? 3B 99 ? ? ? ? 0F 8D ? ? ? ? 4C 89 74 24 ? 4C 8D 44 "
                           "24 ? 45 33 F6 48 8B D0 66 44 89 74 24 ? E8 ? ? ? ? 84 C0 74 ? 4C 8D 44 "
                           "24 ? 66 44 89 74 24 ? 48 8B D5 48 8B CE E8 ? ? ? ? 84 C0 74 ? 0F B6 86 "
                           "? ? ? ? A8 02 74 ? A8 01 75 ? 4C 8D 44 24 ? 48 C7 44 24 ? FF FF FF FF "
                           "B2 03 48 8D 8E ? ? ? ? E8 ? ? ? ? 44 8B 4C 24 ?",
                .expectedMatches = 1,
            },
        }};
    }();

// The row of that id; null when there is none.
constexpr const CompatibilityDescriptor* FindCompatibilityDescriptor(std::string_view id) {
    // The loop variable has to be a reference: the function returns its address, and with a copy
    // that pointer would dangle as soon as the loop moved on. Bound by reference, it points into
    // the table itself, so the caller neither owns nor frees the result and may keep it for the
    // life of the program. The scan is linear in table order and stops at the first hit, so row
    // order does not affect the answer while ids are unique. At 28 rows the cost is small, but
    // code that needs a binding repeatedly can simply keep the pointer.
    for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
        // Compares length and characters, so the whole id must match, including its case and its
        // prefix. "server.UTIL.Remove" fails against the first thirteen rows and returns the
        // fourteenth, at index 13, while "UTIL.Remove" matches no row at all. Ids must stay
        // unique: if two rows shared one, the earlier would be returned and the later could never
        // be reached through this function. An id also need not spell out the class that holds the
        // method. The trace row is found as "server.TraceShape", though its className is
        // CNavPhysicsInterface, so look up the id exactly as the row writes it.
        if (row.id == id) {
            return &row;
        }
    }
    // Reached when no row has the id, for instance after a typing error or when a row was renamed
    // but its user was not. Null is the sole sign of failure, with no log line or exception, so
    // callers must test the result before reading a field. Because the function and the table are
    // both constexpr, a caller with a fixed id can move that test to compile time by asserting
    // that the result is not null, and a renamed row then stops the build. A non-null result means
    // only that the row exists; neither the digest nor the pattern has been checked against a
    // loaded library here.
    return nullptr;
}

}  // namespace vorelix::engine
