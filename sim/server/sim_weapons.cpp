/*
 * Gives, removes, drops and selects weapons by writing the game objects' own fields, which are
 * looked up through the schema at each use. Work arrives two ways: the bound game functions
 * receive service pointers and record each call, while the public methods receive pawn handles and
 * record nothing. Both end in the same helpers on a weapon services pointer. The weapon list and
 * active weapon live in those services; this object keeps the blocks the lists point to, the
 * switch rules, the waiting switches and the tick count. A delayed switch takes effect in RunTick,
 * so that must run once per tick.
 */
#include "sim/server/sim_weapons.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sdk/entity_system.h"
#include "sdk/player_weapons.h"
#include "sdk/schema_system.h"

namespace vorelix::sim::server {
namespace {

constexpr std::uint32_t kWeaponNoHandle = sdk::kInvalidEntityHandle;
constexpr std::string_view kWeaponClass = "CBasePlayerWeapon";
constexpr std::string_view kGrenadeClass = "CBaseCSGrenade";

// The thrown items, whose entities carry the grenade's fields.
bool IsGrenade(std::string_view designer) {
    return designer == "weapon_hegrenade" || designer == "weapon_flashbang" ||
           designer == "weapon_smokegrenade" || designer == "weapon_molotov" ||
           designer == "weapon_incgrenade" || designer == "weapon_decoy";
}
// The game's first allocation of a weapon list, doubled as it grows.
constexpr std::int32_t kFirstAllocation = 8;

// `item` is the key asked for and `designer` the entity class name created for it:
// weapon_usp_silencer creates a weapon_hkp2000 that carries index 61 instead of 32.
struct ItemRow {
    std::string_view item;
    std::string_view designer;
    std::uint16_t definitionIndex;
    // What the game loads a new weapon with: its magazine (-1 for the knife and the thrown
    // items, which have none) and its first reserve.
    std::int32_t clip;
    std::int32_t reserve;
};

// The items the simulator gives; the ones that share another weapon's designer name are told
// apart by their definition index alone.
constexpr ItemRow kItems[] = {
    {"weapon_deagle", "weapon_deagle", 1, 7, 35},
    {"weapon_glock", "weapon_glock", 4, 20, 120},
    {"weapon_ak47", "weapon_ak47", 7, 30, 90},
    {"weapon_aug", "weapon_aug", 8, 30, 90},
    {"weapon_awp", "weapon_awp", 9, 5, 30},
    {"weapon_famas", "weapon_famas", 10, 25, 90},
    {"weapon_g3sg1", "weapon_g3sg1", 11, 20, 90},
    {"weapon_galilar", "weapon_galilar", 13, 35, 90},
    {"weapon_m4a1", "weapon_m4a1", 16, 30, 90},
    {"weapon_mac10", "weapon_mac10", 17, 30, 100},
    {"weapon_p90", "weapon_p90", 19, 50, 100},
    {"weapon_mp5sd", "weapon_mp7", 23, 30, 120},
    {"weapon_ump45", "weapon_ump45", 24, 25, 100},
    {"weapon_bizon", "weapon_bizon", 26, 64, 120},
    {"weapon_hkp2000", "weapon_hkp2000", 32, 13, 52},
    {"weapon_mp7", "weapon_mp7", 33, 30, 120},
    {"weapon_mp9", "weapon_mp9", 34, 30, 120},
    {"weapon_p250", "weapon_p250", 36, 13, 26},
    {"weapon_scar20", "weapon_scar20", 38, 20, 90},
    {"weapon_sg556", "weapon_sg556", 39, 30, 90},
    {"weapon_ssg08", "weapon_ssg08", 40, 10, 90},
    {"weapon_knife", "weapon_knife", 42, -1, 0},
    {"weapon_flashbang", "weapon_flashbang", 43, -1, 0},
    {"weapon_hegrenade", "weapon_hegrenade", 44, -1, 0},
    {"weapon_smokegrenade", "weapon_smokegrenade", 45, -1, 0},
    {"weapon_molotov", "weapon_molotov", 46, -1, 0},
    {"weapon_decoy", "weapon_decoy", 47, -1, 0},
    {"weapon_incgrenade", "weapon_incgrenade", 48, -1, 0},
    {"weapon_m4a1_silencer", "weapon_m4a1", 60, 20, 80},
    {"weapon_usp_silencer", "weapon_hkp2000", 61, 12, 24},
    {"weapon_cz75a", "weapon_p250", 63, 12, 12},
    {"weapon_revolver", "weapon_deagle", 64, 8, 8},
};

// Matches the whole name, case included, and gives null for an unknown item. The row lies in a
// constant table, so the pointer stays valid.
const ItemRow* FindRow(std::string_view item) {
    for (const ItemRow& row : kItems) {
        if (row.item == item) {
            return &row;
        }
    }
    return nullptr;
}

SimWeapons* LiveWeapons() noexcept {
    return game::ImportTarget<SimWeapons>::Current();
}

// A null entity, or one without an identity, gives the no-handle value, so callers can pass on a
// failed lookup unchecked.
std::uint32_t WeaponHandleOf(const void* entity) {
    const auto* instance = static_cast<const sdk::EntityInstance*>(entity);
    return entity != nullptr && instance->identity != nullptr ? instance->identity->handle
                                                              : kWeaponNoHandle;
}

}  // namespace

// The bound functions are static and carry no object of their own; each finds the live SimWeapons
// through LiveWeapons when called and does nothing without one.
void SimWeapons::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CCSPlayer_ItemServices_GiveNamedItem", &GiveNamedItemFn);
    imports.Bind("server.dll", "CCSPlayer_ItemServices_RemoveWeapons", &RemoveWeaponsFn);
    imports.Bind("server.dll", "CCSPlayer_WeaponServices_DropWeapon", &DropWeaponFn);
    imports.Bind("server.dll", "CCSPlayer_WeaponServices_SelectWeapon", &SelectWeaponFn);
}

SimWeapons::SimWeapons(PlayerWorld world, BoundedRecords<ServerCall>& calls)
    : world_(std::move(world)), calls_(calls) {}

SimWeapons::~SimWeapons() = default;

// Searches by item name, not designer name, as several items share a designer: weapon_mp5sd yields
// index 23 with designer weapon_mp7. On false both outputs are left as they were.
bool SimWeapons::FindItem(std::string_view item, std::uint16_t& definition_index,
                          std::string_view& designer_name) {
    const ItemRow* row = FindRow(item);
    if (row == nullptr) {
        return false;
    }
    definition_index = row->definitionIndex;
    designer_name = row->designer;
    return true;
}

// Gives the field's address inside `object`, or null when the object is null, the field is unknown
// or it is narrower than `width`. The width check keeps a later copy of `width` bytes within the
// field. Since a null object gives null, lookups can be chained and checked once at the end. A
// width of 0 asks just for the place of an embedded object.
std::uint8_t* SimWeapons::FieldOf(void* object, std::string_view class_name,
                                  std::string_view field_name, std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    if (object == nullptr || !world_.field || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || size < 0 || static_cast<std::size_t>(size) < width) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(object) + offset;
}

// Goes from a services component back to the pawn that owns it, through the chain record stored in
// the component. The game functions need this because they are handed services, not pawns.
void* SimWeapons::PawnOfServices(void* services) const {
    std::uint8_t* chain = FieldOf(services, "CPlayerPawnComponent", "__m_pChainEntity",
                                  sizeof(sdk::NetworkChainRecord));
    if (chain == nullptr) {
        return nullptr;
    }
    // Copied out as bytes, because the field is a raw address with no promise of alignment or
    // type; the other field reads and writes here do the same.
    sdk::NetworkChainRecord record;
    std::memcpy(&record, chain, sizeof(record));
    return record.chainEntity;
}

void* SimWeapons::WeaponServicesOf(void* pawn) const {
    std::uint8_t* field = FieldOf(pawn, "CBasePlayerPawn", "m_pWeaponServices", sizeof(void*));
    void* services = nullptr;
    if (field != nullptr) {
        std::memcpy(&services, field, sizeof(services));
    }
    return services;
}

// Looks the pawn up anew on each call, so no pointer to it is kept between ticks. A pawn that is
// not found gives null services, which the helpers below take as having no weapons.
void* SimWeapons::WeaponServicesOfHandle(std::uint32_t pawn) const {
    return world_.findEntity ? WeaponServicesOf(world_.findEntity(pawn)) : nullptr;
}

// Returns a copy, so callers can change it, or store a new list over the old one, while still
// walking the handles. A missing field, a count of 0 or less or a null array all read as an empty
// list.
std::vector<std::uint32_t> SimWeapons::List(void* weapon_services) const {
    std::uint8_t* field = FieldOf(weapon_services, "CPlayer_WeaponServices", "m_hMyWeapons",
                                  sizeof(sdk::WeaponHandleVector));
    if (field == nullptr) {
        return {};
    }
    sdk::WeaponHandleVector vector;
    std::memcpy(&vector, field, sizeof(vector));
    if (vector.count <= 0 || vector.elements == nullptr) {
        return {};
    }
    return {vector.elements, vector.elements + vector.count};
}

// Replaces the whole list. Callers read it with List, change their copy and store it back.
void SimWeapons::Store(void* weapon_services, const std::vector<std::uint32_t>& handles) {
    std::uint8_t* field = FieldOf(weapon_services, "CPlayer_WeaponServices", "m_hMyWeapons",
                                  sizeof(sdk::WeaponHandleVector));
    if (field == nullptr) {
        return;
    }
    sdk::WeaponHandleVector vector;
    std::memcpy(&vector, field, sizeof(vector));
    const auto count = static_cast<std::int32_t>(handles.size());
    // A block that is not in storage_ belongs to someone else, or is null for a pawn without a
    // list yet; it is not written to, and the list moves to a block of our own.
    const bool ours = std::any_of(storage_.begin(), storage_.end(), [&](const auto& block) {
        return block.get() == vector.elements;
    });
    if (!ours || vector.allocationCount < count) {
        // Doubles from 8 until the handles fit: 8 handles take a block of 8, 9 take 16 and 17 take
        // 32. The spare room lets later additions reuse the block.
        std::int32_t allocation = kFirstAllocation;
        while (allocation < count) {
            allocation *= 2;
        }
        // storage_ owns the block and the game's vector merely points to it. Blocks are held by
        // unique_ptr, so their addresses stay put when storage_ itself grows. The block replaced
        // here is not freed at this point.
        vector.elements = storage_
                              .emplace_back(std::make_unique<std::uint32_t[]>(
                                  static_cast<std::size_t>(allocation)))
                              .get();
        vector.allocationCount = allocation;
    }
    std::copy(handles.begin(), handles.end(), vector.elements);
    vector.count = count;
    // Written back last, once the elements are in place, so the field never holds a count that its
    // block does not yet back.
    std::memcpy(field, &vector, sizeof(vector));
}

std::uint32_t SimWeapons::Active(void* weapon_services) const {
    std::uint8_t* field = FieldOf(weapon_services, "CPlayer_WeaponServices", "m_hActiveWeapon",
                                  sizeof(std::uint32_t));
    std::uint32_t handle = kWeaponNoHandle;
    if (field != nullptr) {
        std::memcpy(&handle, field, sizeof(handle));
    }
    return handle;
}

void SimWeapons::SetActive(void* weapon_services, std::uint32_t handle) {
    if (std::uint8_t* field = FieldOf(weapon_services, "CPlayer_WeaponServices", "m_hActiveWeapon",
                                      sizeof(std::uint32_t))) {
        std::memcpy(field, &handle, sizeof(handle));
    }
}

// Creates the entity, marks and loads it, then adds it to the list. An unknown item or null
// services stop it before anything is created, and a failed creation leaves the list untouched.
void* SimWeapons::GiveTo(void* weapon_services, std::string_view item) {
    std::uint16_t definition = 0;
    std::string_view designer;
    if (weapon_services == nullptr || !world_.createEntity ||
        !FindItem(item, definition, designer)) {
        return nullptr;
    }
    // The class decides both the size and the virtual table of the new entity, so a thrown item
    // has to use the grenade class to have room for its extra fields.
    const std::string_view schemaClass = IsGrenade(designer) ? kGrenadeClass : kWeaponClass;
    // A negative class size is raised to 0 before the cast, which would otherwise turn -1 into a
    // huge unsigned size; the result is then at least kLeastEntityBytes.
    const std::size_t size =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(world_.classSize(schemaClass), 0)),
                              SimPlayers::kLeastEntityBytes);
    const std::uint32_t handle =
        world_.createEntity(designer, size, static_cast<std::uint32_t>(world_.maxPlayers) + 1,
                            world_.table(schemaClass));
    void* const weapon = handle != kWeaponNoHandle ? world_.findEntity(handle) : nullptr;
    if (weapon == nullptr) {
        return nullptr;
    }
    // The item view is embedded two levels deep: weapon, attribute manager, item. If any level is
    // missing, the null runs through to the index lookup and the index is not written.
    std::uint8_t* manager = FieldOf(weapon, "CEconEntity", "m_AttributeManager", 0);
    std::uint8_t* view = FieldOf(manager, "CAttributeContainer", "m_Item", 0);
    if (std::uint8_t* index =
            FieldOf(view, "CEconItemView", "m_iItemDefinitionIndex", sizeof(definition))) {
        std::memcpy(index, &definition, sizeof(definition));
    }
    // Loaded as the game loads it; the next attack is allowed at once (tick 0).
    const ItemRow* row = FindRow(item);
    // `row` cannot be null here, as FindItem has already found the same name in the same table.
    // For weapon_ak47 this writes a clip of 30 and reserves of 90 and 0.
    if (std::uint8_t* clip = FieldOf(weapon, kWeaponClass, "m_iClip1", sizeof(row->clip))) {
        std::memcpy(clip, &row->clip, sizeof(row->clip));
    }
    const std::int32_t reserves[2] = {row->reserve, 0};
    if (std::uint8_t* reserve = FieldOf(weapon, kWeaponClass, "m_pReserveAmmo", sizeof(reserves))) {
        std::memcpy(reserve, reserves, sizeof(reserves));
    }
    std::vector<std::uint32_t> handles = List(weapon_services);
    handles.push_back(handle);
    Store(weapon_services, handles);
    // A given weapon goes into the hand only if the hand is empty; otherwise the current one
    // stays. Switch rules play no part here.
    if (Active(weapon_services) == kWeaponNoHandle) {
        SetActive(weapon_services, handle);
    }
    return weapon;
}

// Empties the list and the hand before removing the entities, so the services do not name a weapon
// that is already gone. The handles must be read first, since Store overwrites them.
void SimWeapons::RemoveFrom(void* weapon_services) {
    const std::vector<std::uint32_t> handles = List(weapon_services);
    Store(weapon_services, {});
    SetActive(weapon_services, kWeaponNoHandle);
    for (const std::uint32_t handle : handles) {
        world_.removeEntity(handle);
    }
}

// Takes the weapon off the list but leaves its entity in the world, unlike RemoveFrom. If it was
// in hand, the hand becomes empty and no other weapon is picked. False means it was not on the
// list.
bool SimWeapons::DropFrom(void* weapon_services, std::uint32_t weapon) {
    std::vector<std::uint32_t> handles = List(weapon_services);
    const auto it = std::find(handles.begin(), handles.end(), weapon);
    if (weapon == kWeaponNoHandle || it == handles.end()) {
        return false;
    }
    handles.erase(it);
    Store(weapon_services, handles);
    if (Active(weapon_services) == weapon) {
        SetActive(weapon_services, kWeaponNoHandle);
    }
    return true;
}

// True means the request was accepted, not that the weapon is in hand: a paced switch may wait for
// RunTick, and a rule that is neither kNow nor kAfter changes nothing. A weapon already in hand or
// not on the list is refused.
bool SimWeapons::SelectIn(void* weapon_services, std::uint32_t weapon, bool paced) {
    const std::vector<std::uint32_t> handles = List(weapon_services);
    if (refuseSelection_ || weapon == kWeaponNoHandle || Active(weapon_services) == weapon ||
        std::find(handles.begin(), handles.end(), weapon) == handles.end()) {
        return false;
    }
    // Without pacing the pawn is left at the no-handle value, which leads to the immediate switch
    // below whatever rule is set. The same happens when the owner cannot be found.
    const std::uint32_t pawn =
        paced ? WeaponHandleOf(PawnOfServices(weapon_services)) : kWeaponNoHandle;
    const WeaponSwitchRule rule = SwitchRule(pawn);
    if (pawn == kWeaponNoHandle || rule.mode == WeaponSwitchRule::Mode::kNow) {
        SetActive(weapon_services, weapon);
        return true;
    }
    if (rule.mode == WeaponSwitchRule::Mode::kAfter) {
        // A pawn has at most one waiting switch. With a rule of 3 ticks, a request at tick 10 is
        // due at 13; asking for the same weapon at 12 keeps 13, while another weapon replaces it
        // and is due at 15.
        const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                       [&](const WaitingSwitch& w) { return w.pawn == pawn; });
        if (same == waiting_.end()) {
            waiting_.push_back({pawn, weapon, tick_ + rule.ticks});
        } else if (same->weapon != weapon) {
            *same = {pawn, weapon, tick_ + rule.ticks};
        }
    }
    return true;
}

// Setting a rule also cancels the pawn's waiting switch, as its due tick came from the old rule.
// Erasing first keeps one row per pawn, and kNow is kept as no row at all.
void SimWeapons::SetSwitchRule(std::uint32_t pawn, WeaponSwitchRule rule) {
    std::erase_if(rules_, [pawn](const PawnRule& row) { return row.pawn == pawn; });
    std::erase_if(waiting_, [pawn](const WaitingSwitch& w) { return w.pawn == pawn; });
    if (rule.mode != WeaponSwitchRule::Mode::kNow) {
        rules_.push_back({pawn, rule});
    }
}

WeaponSwitchRule SimWeapons::SwitchRule(std::uint32_t pawn) const {
    for (const PawnRule& row : rules_) {
        if (row.pawn == pawn) {
            return row.rule;
        }
    }
    return {};
}

// The count goes up before the check, so a switch asked for with a delay of 1 takes effect in the
// very next run.
void SimWeapons::RunTick() {
    ++tick_;
    std::vector<WaitingSwitch> due;
    // Due switches leave the waiting list here and are applied afterwards, so each is tried once,
    // whether or not it succeeds.
    std::erase_if(waiting_, [&](const WaitingSwitch& w) {
        if (w.dueTick > tick_) {
            return false;
        }
        due.push_back(w);
        return true;
    });
    for (const WaitingSwitch& w : due) {
        void* const services = WeaponServicesOfHandle(w.pawn);
        const std::vector<std::uint32_t> handles = List(services);
        // The weapon may have been dropped or removed while the switch waited, so it must still be
        // on the list. A pawn that is gone has an empty list and is skipped as well.
        if (std::find(handles.begin(), handles.end(), w.weapon) != handles.end()) {
            SetActive(services, w.weapon);
        }
    }
}

// Sets the next attack on the weapon, for both attacks, and on the pawn's weapon services. Whether
// the pawn holds the weapon is not checked. True means both objects were found; a field the schema
// lacks is skipped without changing the result.
bool SimWeapons::DelayAttack(std::uint32_t pawn, std::uint32_t weapon, std::int32_t tick,
                             float next_attack) {
    void* const services = WeaponServicesOfHandle(pawn);
    void* const entity = world_.findEntity ? world_.findEntity(weapon) : nullptr;
    if (services == nullptr || entity == nullptr) {
        return false;
    }
    // The ratios are set to 0 so that no earlier value stays beside the new tick.
    const float ratio = 0.0F;
    for (const std::string_view field :
         {"m_nNextPrimaryAttackTick", "m_nNextSecondaryAttackTick"}) {
        if (std::uint8_t* at = FieldOf(entity, kWeaponClass, field, sizeof(tick))) {
            std::memcpy(at, &tick, sizeof(tick));
        }
    }
    for (const std::string_view field :
         {"m_flNextPrimaryAttackTickRatio", "m_flNextSecondaryAttackTickRatio"}) {
        if (std::uint8_t* at = FieldOf(entity, kWeaponClass, field, sizeof(ratio))) {
            std::memcpy(at, &ratio, sizeof(ratio));
        }
    }
    if (std::uint8_t* at =
            FieldOf(services, "CCSPlayer_WeaponServices", "m_flNextAttack", sizeof(next_attack))) {
        std::memcpy(at, &next_attack, sizeof(next_attack));
    }
    return true;
}

// Returns the stored record so the caller can add the target or outcome later. It is made before
// the work starts, so a call that fails or throws is still on record.
ServerCall& SimWeapons::Record(ServerCallKind kind, const void* self) {
    ServerCall& call = calls_.Emplace();
    call.kind = kind;
    call.self = self;
    return call;
}

std::uint32_t SimWeapons::Give(std::uint32_t pawn, std::string_view item) {
    return WeaponHandleOf(GiveTo(WeaponServicesOfHandle(pawn), item));
}

// True for any pawn with weapon services, even if it carried nothing.
bool SimWeapons::RemoveAll(std::uint32_t pawn) {
    void* const services = WeaponServicesOfHandle(pawn);
    if (services == nullptr) {
        return false;
    }
    RemoveFrom(services);
    return true;
}

bool SimWeapons::Drop(std::uint32_t pawn, std::uint32_t weapon) {
    return DropFrom(WeaponServicesOfHandle(pawn), weapon);
}

// Not paced, so the pawn's switch rule does not delay it; refuseSelection_ still blocks it.
bool SimWeapons::Select(std::uint32_t pawn, std::uint32_t weapon) {
    return SelectIn(WeaponServicesOfHandle(pawn), weapon, false);
}

std::vector<std::uint32_t> SimWeapons::Weapons(std::uint32_t pawn) const {
    return List(WeaponServicesOfHandle(pawn));
}

std::uint32_t SimWeapons::ActiveWeapon(std::uint32_t pawn) const {
    return Active(WeaponServicesOfHandle(pawn));
}

// Goes from item services to the pawn, then to that pawn's weapon services. Exceptions end here
// because the caller is game code; it gets null instead, as for an unknown item.
VORELIX_GAME_CALL void* SimWeapons::GiveNamedItemFn(void* item_services, const char* name) {
    SimWeapons* self = LiveWeapons();
    if (self == nullptr) {
        return nullptr;
    }
    try {
        ServerCall& call = self->Record(ServerCallKind::kGiveNamedItem, item_services);
        call.name = name != nullptr ? name : "";
        void* const weapon =
            self->GiveTo(self->WeaponServicesOf(self->PawnOfServices(item_services)), call.name);
        call.target = weapon;
        return weapon;
    } catch (...) {
        return nullptr;
    }
}

// The flags are recorded, cut to 32 bits, but do not affect what is removed: the whole list goes.
VORELIX_GAME_CALL void SimWeapons::RemoveWeaponsFn(void* item_services, std::int64_t flags) {
    SimWeapons* self = LiveWeapons();
    if (self == nullptr) {
        return;
    }
    try {
        self->Record(ServerCallKind::kRemoveWeapons, item_services).value =
            static_cast<std::int32_t>(flags);
        if (void* services = self->WeaponServicesOf(self->PawnOfServices(item_services))) {
            self->RemoveFrom(services);
        }
    } catch (...) {
    }
}

VORELIX_GAME_CALL void SimWeapons::DropWeaponFn(void* weapon_services, void* weapon, const void*,
                                                const void*) {
    SimWeapons* self = LiveWeapons();
    if (self == nullptr) {
        return;
    }
    try {
        // The target is recorded whether or not the drop then succeeds.
        self->Record(ServerCallKind::kDropWeapon, weapon_services).target = weapon;
        self->DropFrom(weapon_services, WeaponHandleOf(weapon));
    } catch (...) {
    }
}

VORELIX_GAME_CALL bool SimWeapons::SelectWeaponFn(void* weapon_services, void* weapon,
                                                  std::int32_t) {
    SimWeapons* self = LiveWeapons();
    if (self == nullptr) {
        return false;
    }
    try {
        ServerCall& call = self->Record(ServerCallKind::kSelectWeapon, weapon_services);
        call.target = weapon;
        // Paced, so the pawn's switch rule applies. The game and the record both get true for a
        // switch that is still waiting.
        const bool selected = self->SelectIn(weapon_services, WeaponHandleOf(weapon), true);
        call.value = selected ? 1 : 0;
        return selected;
    } catch (...) {
        return false;
    }
}

}  // namespace vorelix::sim::server
