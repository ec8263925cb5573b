/*
 * Turns the raw memory of one object into pairs of name and text, guided by a table of class and
 * field rows. ReadSchemaFields starts Append, which takes the ordered rows from FieldsOf, drops
 * those that do not fit, and either descends into an inline object or has ValueOf choose a text
 * form. ValueOf decides by the field's name and size alone, so the name lists are part of the
 * logic and the order of its tests matters. The results collect in one vector that is handed down
 * the recursion.
 */
#include "sim/program/schema_field_text.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

using engine::SchemaClassRow;
using engine::SchemaFieldRow;
using engine::SchemaTable;

// Fields that hold an object of another Schema class inline.
struct InlineRow {
    std::string_view className;
    std::string_view fieldName;
    std::string_view innerClass;
};

// A row matches only when both the declaring class and the field name agree. A field that is not
// listed here goes to ValueOf as a plain value.
constexpr InlineRow kInlineFields[] = {
    {"CBaseModelEntity", "m_Collision", "CCollisionProperty"},
    {"CBaseModelEntity", "m_vecViewOffset", "CNetworkViewOffsetVector"},
    {"CBaseModelEntity", "m_Glow", "CGlowProperty"},
    {"CCollisionProperty", "m_collisionAttribute", "VPhysicsCollisionAttribute_t"},
    {"CBodyComponentSkeletonInstance", "m_skeletonInstance", "CSkeletonInstance"},
    {"CSkeletonInstance", "m_modelState", "CModelState"},
    {"CEconEntity", "m_AttributeManager", "CAttributeContainer"},
    {"CAttributeContainer", "m_Item", "CEconItemView"},
};

// Kinds the field's name and size do not tell.
constexpr std::string_view kColours[] = {"m_clrRender", "m_glowColorOverride", "m_Color"};
constexpr std::string_view kMasks[] = {"m_spawnflags",
                                       "m_fFlags",
                                       "m_usSolidFlags",
                                       "m_nInteractsAs",
                                       "m_nInteractsWith",
                                       "m_nInteractsExclude",
                                       "m_nCollisionFunctionMask"};
// Floats whose names do not start with m_fl.
constexpr std::string_view kFloats[] = {"m_fadeMinDist", "m_FOV", "m_TargetFOV"};
// Vectors whose names do not start with m_vec (the trigger capsule's ends, where a smoke burst).
constexpr std::string_view kVectors[] = {"m_vCapsuleCenter1", "m_vCapsuleCenter2",
                                         "m_vSmokeDetonationPos"};
constexpr std::string_view kTexts[] = {"m_iszPlayerName", "m_szLastPlaceName", "m_messageText"};
// ValueOf follows the address stored in these fields, so a name belongs here only if its field
// holds a char pointer or null.
constexpr std::string_view kTextPointers[] = {"m_ModelName", "m_strLayout"};
// Longest text shown through a text pointer.
constexpr std::size_t kMostPointedText = 512;

template <std::size_t N>
bool Among(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Returns the table's own row, not a copy, or null for a name that the table lacks; the first
// match wins.
const SchemaClassRow* FindClass(const SchemaTable& table, std::string_view name) {
    const auto it = std::find_if(table.classes.begin(), table.classes.end(),
                                 [&](const SchemaClassRow& row) { return row.name == name; });
    return it != table.classes.end() ? &*it : nullptr;
}

// The className of the field is the class that declares it, so an m_Glow inherited by a derived
// class still matches the CBaseModelEntity row. An empty result means the field is not an inline
// object.
std::string_view InnerClassOf(const SchemaFieldRow& field) {
    for (const InlineRow& row : kInlineFields) {
        if (row.className == field.className && row.fieldName == field.fieldName) {
            return row.innerClass;
        }
    }
    return {};
}

// Copies the bytes out instead of casting the pointer, because a table offset need not be aligned
// for T.
template <class T>
T Load(const std::uint8_t* at) {
    T value{};
    std::memcpy(&value, at, sizeof(T));
    return value;
}

std::string Float(const std::uint8_t* at) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.2f", static_cast<double>(Load<float>(at)));
    return text.data();
}

// The copy fills the low bytes of a zeroed 64-bit value on a little-endian machine, so bytes 05 01
// give 261. `size` must be at most 8, which the callers check first.
std::string Unsigned(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, size);
    return std::to_string(value);
}

// Has the same limit of 8 bytes as Unsigned. Leading zeros are not printed: a four-byte 0x00000200
// reads "0x200".
std::string Hex(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, size);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%" PRIx64, value);
    return text.data();
}

// Keeps memory order and leading zeros, unlike Hex: bytes 01 ab read "0x01ab" here, while Hex
// would give "0xab01" on a little-endian machine.
std::string Bytes(const std::uint8_t* at, std::size_t size) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text = "0x";
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[at[i] >> 4]);
        text.push_back(kDigits[at[i] & 0xF]);
    }
    return text;
}

// Looks at no more than `most` bytes, so an inline array filled to its end without a terminator
// does not run into the next field. Null gives a bare "-", which differs from the quoted empty
// text "\"\"".
std::string Text(const char* text, std::size_t most) {
    if (text == nullptr) {
        return "-";
    }
    return "\"" + EscapedText(std::string_view(text, ::strnlen(text, most))) + "\"";
}

// Accepts m_fl and also m_f followed by a capital. That second form takes in m_fFlags too, so
// ValueOf must test kMasks before it asks here; m_fadeMinDist has a small letter there and needs
// its place in kFloats.
bool IsFloatName(std::string_view name) {
    return name.starts_with("m_fl") ||
           (name.size() > 3 && name.starts_with("m_f") && name[3] >= 'A' && name[3] <= 'Z');
}

// The first matching rule wins: the explicit lists come before the name prefixes, and the size
// alone decides last. Most rules also test the size, so a listed name with an unexpected width
// falls through to a later rule instead of being read at the wrong width.
std::string ValueOf(const SchemaFieldRow& field, const std::uint8_t* at) {
    const std::string_view name = field.fieldName;
    const auto size = static_cast<std::size_t>(field.size);
    if (Among(kColours, name) && size == 4) {
        return std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) +
               " " + std::to_string(at[3]);
    }
    if (Among(kMasks, name) && size <= 8) {
        return Hex(at, size);
    }
    if (Among(kTexts, name)) {
        return Text(reinterpret_cast<const char*>(at), size);
    }
    if (Among(kTextPointers, name) && size == sizeof(void*)) {
        return Text(Load<const char*>(at), kMostPointedText);
    }
    if (size == 4 && (IsFloatName(name) || Among(kFloats, name))) {
        return Float(at);
    }
    if (size == 12 && (name.starts_with("m_vec") || name.starts_with("m_ang") ||
                       name.starts_with("v_angle") || Among(kVectors, name))) {
        return Float(at) + " " + Float(at + 4) + " " + Float(at + 8);
    }
    if (size == 1 && name.starts_with("m_b")) {
        return at[0] != 0 ? "1" : "0";
    }
    // Handles are read unsigned: one with all bits set shows as 4294967295, where the size rule
    // below would print -1.
    if (size == 4 && name.starts_with("m_h")) {
        return Unsigned(at, size);
    }
    if (size == sizeof(void*) && (name.starts_with("m_p") || name.starts_with("m_C"))) {
        return Hex(at, size);
    }
    // Without a telling name, one and two bytes read as unsigned, four and eight as signed. Other
    // sizes have no integer form here and go out byte by byte.
    switch (size) {
        case 1:
        case 2:
            return Unsigned(at, size);
        case 4:
            return std::to_string(Load<std::int32_t>(at));
        case 8:
            return std::to_string(Load<std::int64_t>(at));
        default:
            return Bytes(at, size);
    }
}

// `schemaClass`'s fields and its bases', by offset.
std::vector<const SchemaFieldRow*> FieldsOf(const SchemaTable& table,
                                            std::string_view schema_class) {
    std::vector<std::string_view> chain;
    // Walks from the class to its bases until a base is empty or unknown. The length test ends the
    // walk if the bases form a loop; a name repeated in the chain does no harm, since each field
    // row is tested just once below.
    for (const SchemaClassRow* link = FindClass(table, schema_class);
         link != nullptr && chain.size() <= table.classes.size();
         link = link->base.empty() ? nullptr : FindClass(table, link->base)) {
        chain.push_back(link->name);
    }
    std::vector<const SchemaFieldRow*> fields;
    for (const SchemaFieldRow& field : table.fields) {
        if (std::find(chain.begin(), chain.end(), field.className) != chain.end()) {
            fields.push_back(&field);
        }
    }
    // Rows at equal offsets keep their table order, so the output stays the same from run to run.
    std::stable_sort(
        fields.begin(), fields.end(),
        [](const SchemaFieldRow* a, const SchemaFieldRow* b) { return a->offset < b->offset; });
    return fields;
}

void Append(const SchemaTable& table, std::string_view schema_class, const std::uint8_t* object,
            std::size_t size, const std::string& prefix, int depth,
            std::vector<SchemaFieldText>& out) {
    // Inline objects nest a few levels at most; a table that loops stops here.
    constexpr int kMostDepth = 4;
    for (const SchemaFieldRow* field : FieldsOf(table, schema_class)) {
        // Negative values are refused before the casts, which would turn them into huge unsigned
        // numbers. A field may end exactly at the object's end: in 12 bytes, offset 8 with size 4
        // is kept and offset 10 with size 4 is dropped.
        if (field->offset < 0 || field->size <= 0 ||
            static_cast<std::size_t>(field->offset) + static_cast<std::size_t>(field->size) >
                size) {
            continue;
        }
        const std::uint8_t* at = object + field->offset;
        const std::string name = prefix + field->fieldName;
        const std::string_view inner = InnerClassOf(*field);
        // An inner class that the table lacks, or one met at depth 4, is shown as a plain value
        // instead of being expanded.
        if (!inner.empty() && FindClass(table, inner) != nullptr && depth < kMostDepth) {
            // Inner offsets count from the inner object, so `at` becomes the new base and the
            // field's size the new limit. The names grow by a dot at each level.
            Append(table, inner, at, static_cast<std::size_t>(field->size), name + ".", depth + 1,
                   out);
            continue;
        }
        out.push_back({name, ValueOf(*field, at)});
    }
}

}  // namespace

std::vector<SchemaFieldText> ReadSchemaFields(const SchemaTable& table,
                                              std::string_view schema_class, const void* object,
                                              std::size_t size) {
    std::vector<SchemaFieldText> out;
    if (object != nullptr) {
        Append(table, schema_class, static_cast<const std::uint8_t*>(object), size, "", 0, out);
    }
    return out;
}

}  // namespace vorelix::sim::program
