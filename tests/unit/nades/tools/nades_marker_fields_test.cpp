// The marker field access rules over hand-built tables and byte buffers: each access kind's
// refusals by their exact sentences (the object left untouched), the string copy, the inline
// address, the pointer read and the model scale through the entity's component and scene node;
// and the tables as constructed, every access refused as unresolved.

#include "nades/tools/nades_marker_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vorelix::nades {
namespace {

constexpr std::uintptr_t kTopOfMemory = std::numeric_limits<std::uintptr_t>::max();

// Builds a base so high that adding a row's offset or size runs past the largest address. Such a
// pointer is only for calls that must refuse before touching memory, as nothing is mapped there
// for the test.
void* AddressNearTop(std::uintptr_t below) {
    return reinterpret_cast<void*>(kTopOfMemory - below);
}

// A row resolved at `offset` with the write size the resolver gives it.
NadesMarkerFieldSpec ResolvedRow(std::uint8_t id, std::uint64_t expected_size,
                                 std::uint64_t capacity, std::int64_t offset) {
    NadesMarkerFieldSpec spec;
    spec.id = id;
    spec.className = "CMarkerTest";
    spec.fieldName = "m_field";
    spec.expectedSize = expected_size;
    spec.capacity = capacity;
    spec.binding.resolved = true;
    spec.binding.offset = offset;
    // A capacity other than 0 marks a text row, and its whole array is the write size. Row 2 of
    // the sample table gets 16 from its capacity, while row 1 has capacity 0 and gets its expected
    // size, 4.
    spec.binding.size = capacity != 0 ? capacity : expected_size;
    return spec;
}

// Row 0: one byte at 4; row 1: four bytes at 8; row 2: a 16-byte text at 16; row 3: a pointer
// at 32; row 4: never resolved.
std::vector<NadesMarkerFieldSpec> SampleTable() {
    std::vector<NadesMarkerFieldSpec> table = {ResolvedRow(0, 1, 0, 4), ResolvedRow(1, 4, 0, 8),
                                               ResolvedRow(2, 0, 16, 16), ResolvedRow(3, 8, 0, 32),
                                               NadesMarkerFieldSpec{}};
    // The id matches the index and a size is set, so a four-byte write to this row is refused for
    // its missing binding and not for an id or size mismatch.
    table[4].id = 4;
    table[4].expectedSize = 4;
    return table;
}

// The caller passes the sentences in, so the same write rules can report in the words of the
// grenade, trigger or text kind.
constexpr NadesMarkerAccessTexts kWriteTexts = NadesMarkerFields::kGrenadeWriteTexts;

TEST(NadesMarkerFieldWrite, RefusesWithItsSentenceAndLeavesTheObjectUntouched) {
    struct Case {
        const char* name;
        void (*edit)(std::vector<NadesMarkerFieldSpec>& table);
        std::uint8_t id;
        std::vector<std::uint8_t> value;
        bool nullBase;
        std::uintptr_t belowTop;  // 0: the sample buffer; else that far below the top
        const char* error;
    };
    // The first sentence covers a row that cannot serve the request: a bad id, no binding, a
    // negative offset, a write size of 0, or a value whose length differs from the expected size.
    // The second covers a usable row whose write size disagrees with the value, or whose address
    // is null or out of range.
    const char* const kUnresolved = "Nades grenade marker field is unresolved.";
    const char* const kNotWritable = "Nades grenade marker field memory is not writable.";
    const auto keep = [](std::vector<NadesMarkerFieldSpec>&) {};
    // The last two cases use row 1, four bytes at offset 8. A base 4 below the top wraps as soon
    // as the offset is added. A base 10 below puts the field's start 2 below the top, where only
    // three bytes are left, so it is the end that overflows. A check of the start address alone
    // would accept the second one.
    const Case cases[] = {
        {"id past the table", keep, 5, {1}, false, 0, kUnresolved},
        {"row carrying another id", [](auto& t) { t[0].id = 3; }, 0, {1}, false, 0, kUnresolved},
        {"unresolved row", keep, 4, {1, 2, 3, 4}, false, 0, kUnresolved},
        {"negative offset",
         [](auto& t) { t[1].binding.offset = -1; },
         1,
         {1, 2, 3, 4},
         false,
         0,
         kUnresolved},
        {"write size 0",
         [](auto& t) { t[1].binding.size = 0; },
         1,
         {1, 2, 3, 4},
         false,
         0,
         kUnresolved},
        {"two bytes into a one-byte row", keep, 0, {1, 2}, false, 0, kUnresolved},
        {"a text row", keep, 2, std::vector<std::uint8_t>(16, 1), false, 0, kUnresolved},
        {"write size other than the value's",
         [](auto& t) { t[1].binding.size = 2; },
         1,
         {1, 2, 3, 4},
         false,
         0,
         kNotWritable},
        {"null base", keep, 1, {1, 2, 3, 4}, true, 0, kNotWritable},
        {"offset past the top", keep, 1, {1, 2, 3, 4}, false, 4, kNotWritable},
        {"field end past the top", keep, 1, {1, 2, 3, 4}, false, 10, kNotWritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own table, so one case's change cannot cause the next one's refusal.
        std::vector<NadesMarkerFieldSpec> table = SampleTable();
        c.edit(table);
        std::array<std::uint8_t, 48> object{};
        // None of the values written holds 0xAA, so even a partial write to the buffer would be
        // seen.
        object.fill(0xAA);
        void* base = c.nullBase        ? nullptr
                     : c.belowTop != 0 ? AddressNearTop(c.belowTop)
                                       : object.data();
        // The old text must be replaced by the sentence, neither kept nor added to.
        std::string error = "stale";
        EXPECT_FALSE(WriteMarkerField(table, c.id, base, c.value, kWriteTexts, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(std::all_of(object.begin(), object.end(), [](auto b) { return b == 0xAA; }));
    }
}

TEST(NadesMarkerFieldWrite, WritesTheValueAtTheRowsOffsetOnly) {
    const std::vector<NadesMarkerFieldSpec> table = SampleTable();
    std::array<std::uint8_t, 48> object{};
    const std::array<std::uint8_t, 4> value = {1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(WriteMarkerField(table, 1, object.data(), value, kWriteTexts, error)) << error;
    // Comparing the whole buffer catches stray bytes on both sides of the field: only bytes 8 to
    // 11 may change, to 1, 2, 3, 4.
    std::array<std::uint8_t, 48> expected{};
    std::copy(value.begin(), value.end(), expected.begin() + 8);
    EXPECT_EQ(object, expected);
}

TEST(NadesMarkerStringWrite, CopiesAtMostCapacityLessOneBytesIntoAZeroedArray) {
    std::vector<NadesMarkerFieldSpec> table = {ResolvedRow(0, 0, 512, 8)};
    const std::string longText(600, 'x');
    // Eight guard bytes stand before and after the 512-byte array. Bytes 7 and 520 are its direct
    // neighbours, so a write that is off by one changes one of them.
    std::vector<std::uint8_t> object(8 + 512 + 8, 0xAA);
    std::string error;
    ASSERT_TRUE(WriteMarkerString(table, 0, object.data(), longText,
                                  NadesMarkerFields::kTextStringTexts, error))
        << error;
    // Reading as a C string stops at the first zero. The 600 characters are cut to 511, which
    // leaves the last byte of the array, index 519 of the buffer, for the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.data() + 8)), std::string(511, 'x'));
    EXPECT_EQ(object[8 + 511], 0);
    EXPECT_EQ(object[7], 0xAA);
    EXPECT_EQ(object[8 + 512], 0xAA);

    // A short text clears the rest of the array: the whole buffer is written.
    ASSERT_TRUE(WriteMarkerString(table, 0, object.data(), "ab",
                                  NadesMarkerFields::kTextStringTexts, error));
    EXPECT_EQ(object[8], 'a');
    EXPECT_EQ(object[9], 'b');
    // Bytes 10 to 519 still held x from the first write. Copying only "ab" and a terminator would
    // leave that old text behind the new one.
    EXPECT_TRUE(std::all_of(object.begin() + 10, object.begin() + 8 + 512,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(object[8 + 512], 0xAA);
}

TEST(NadesMarkerStringWrite, RefusesWithItsSentence) {
    struct Case {
        const char* name;
        std::vector<NadesMarkerFieldSpec> table;
        bool nullBase;
        const char* error;
    };
    const char* const kUnresolved = "Nades marker string field is unresolved.";
    const char* const kNotWritable = "Nades marker string field memory is not writable.";
    // ResolvedRow makes the write size follow the capacity, so the mismatch of 63 against 64 has
    // to be set by hand.
    NadesMarkerFieldSpec otherSize = ResolvedRow(0, 0, 64, 0);
    otherSize.binding.size = 63;
    // A row with capacity 0 is not a text row and counts as unresolved, even with a valid binding.
    // A capacity of 513 is resolved but one over the limit, so it gets the memory sentence; the
    // test above shows that exactly 512 is accepted.
    const Case cases[] = {
        {"a fixed-size row", {ResolvedRow(0, 4, 0, 0)}, false, kUnresolved},
        {"unresolved", {NadesMarkerFieldSpec{}}, false, kUnresolved},
        {"capacity over 512", {ResolvedRow(0, 0, 513, 0)}, false, kNotWritable},
        {"write size other than the capacity", {otherSize}, false, kNotWritable},
        {"null base", {ResolvedRow(0, 0, 64, 0)}, true, kNotWritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 600 bytes, even the 513-byte row fits, so a write that was wrongly let through
        // would show as changed bytes and not overrun the buffer.
        std::vector<std::uint8_t> object(600, 0xAA);
        std::string error;
        EXPECT_FALSE(WriteMarkerString(c.table, 0, c.nullBase ? nullptr : object.data(), "text",
                                       NadesMarkerFields::kTextStringTexts, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(std::all_of(object.begin(), object.end(), [](auto b) { return b == 0xAA; }));
    }
}

TEST(NadesMarkerInlineAddress, GivesBasePlusOffsetOrTheKindsSentence) {
    const std::vector<NadesMarkerFieldSpec> table = SampleTable();
    std::array<std::uint8_t, 48> object{};
    void* address = nullptr;
    std::string error;
    ASSERT_TRUE(MarkerInlineFieldAddress(table, 1, object.data(), address,
                                         NadesMarkerFields::kTriggerInlineTexts, error));
    // Only the address is worked out, here base plus 8; the field's bytes play no part in the
    // result.
    EXPECT_EQ(address, object.data() + 8);

    struct Case {
        const char* name;
        NadesMarkerInlineTexts texts;
        std::uint8_t id;
        void* base;
        const char* error;
    };
    // The trigger sentences tell a null base from one out of range, while the grenade kind uses
    // one sentence for both. With row 1 at offset 8, the base 10 below the top fails at the
    // field's end and the one 4 below fails at its start. Id 9 lies past the five rows.
    const Case cases[] = {
        {"trigger, unresolved", NadesMarkerFields::kTriggerInlineTexts, 4, object.data(),
         "Nades trigger marker object field is unresolved."},
        {"trigger, null base", NadesMarkerFields::kTriggerInlineTexts, 1, nullptr,
         "Nades trigger marker object base address is empty."},
        {"trigger, past the top", NadesMarkerFields::kTriggerInlineTexts, 1, AddressNearTop(10),
         "Nades trigger marker object memory is not readable."},
        {"grenade, unresolved", NadesMarkerFields::kGrenadeInlineTexts, 9, object.data(),
         "Nades grenade marker inline field is unresolved."},
        {"grenade, null base", NadesMarkerFields::kGrenadeInlineTexts, 1, nullptr,
         "Nades grenade marker inline field address is invalid."},
        {"grenade, past the top", NadesMarkerFields::kGrenadeInlineTexts, 1, AddressNearTop(4),
         "Nades grenade marker inline field address is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a usable address, so the null seen afterwards proves that a refusal clears the
        // output. A caller that ignores the result is then not left with an old address.
        address = object.data();
        EXPECT_FALSE(MarkerInlineFieldAddress(table, c.id, c.base, address, c.texts, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(address, nullptr);
    }
}

TEST(NadesMarkerPointerRead, ReadsAnEightBytePointerOrRefuses) {
    std::array<std::uint8_t, 48> object{};
    int target = 0;
    void* stored = &target;
    // Stores the pointer's own bytes at row 3's offset. The byte array has no alignment promise
    // for a pointer, so memcpy is used and not a cast.
    std::memcpy(object.data() + 32, &stored, sizeof(stored));
    void* value = nullptr;
    std::string error;
    ASSERT_TRUE(ReadMarkerPointerField(SampleTable(), 3, object.data(), value,
                                       NadesMarkerFields::kGrenadePointerTexts, error));
    EXPECT_EQ(value, &target);

    struct Case {
        const char* name;
        void (*edit)(std::vector<NadesMarkerFieldSpec>& table);
        std::uint8_t id;
        bool nullBase;
        const char* error;
    };
    const char* const kUnresolved = "Nades grenade marker pointer field is unresolved.";
    const char* const kUnreadable = "Nades grenade marker pointer field is unreadable.";
    // A row whose expected size is not 8 is no pointer row and counts as unresolved. Row 3 with
    // its write size cut to 4 is still a pointer row, but reading it would give half a pointer, so
    // it is unreadable.
    const Case cases[] = {
        {"a four-byte row", [](auto&) {}, 1, false, kUnresolved},
        {"unresolved", [](auto&) {}, 4, false, kUnresolved},
        {"write size of 4", [](auto& t) { t[3].binding.size = 4; }, 3, false, kUnreadable},
        {"null base", [](auto&) {}, 3, true, kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesMarkerFieldSpec> table = SampleTable();
        c.edit(table);
        // Set to a real pointer before each call, so that the null check shows the refusal
        // resetting it.
        value = &target;
        EXPECT_FALSE(ReadMarkerPointerField(table, c.id, c.nullBase ? nullptr : object.data(),
                                            value, NadesMarkerFields::kGrenadePointerTexts, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(value, nullptr);
    }
}

// An entity whose component pointer sits at 16, a component whose scene node pointer sits at 8,
// and a scene node whose scale sits at 12, bound through rows 0, 1 and 22 of a grenade table.
struct MarkerScaleObjects {
    // Links the three buffers by raw address, so an object must stay where it was built: a copy
    // would still point into the first one's buffers. The tests therefore construct a new object
    // for each case.
    MarkerScaleObjects() {
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Access is refused when a row's id differs from its index, so every row gets its own
            // before three are replaced by bound rows that carry the same ids.
            table[i].id = static_cast<std::uint8_t>(i);
        }
        table[0] = ResolvedRow(0, 8, 0, 16);
        table[1] = ResolvedRow(1, 8, 0, 8);
        table[22] = ResolvedRow(22, 4, 0, 12);
        Link(entity, 16, component.data());
        Link(component, 8, node.data());
    }

    // Takes the pointer by value and copies its bytes into the holder. Passing nullptr breaks the
    // chain at that link, which the null cases use.
    static void Link(std::array<std::uint8_t, 32>& holder, std::size_t offset, void* pointer) {
        std::memcpy(holder.data() + offset, &pointer, sizeof(pointer));
    }

    // Reads the bytes at row 22's offset directly, so the result does not depend on the access
    // code under test.
    float Scale() const {
        float scale = 0.0F;
        std::memcpy(&scale, node.data() + 12, sizeof(scale));
        return scale;
    }

    NadesGrenadeMarkerTable table{};
    std::array<std::uint8_t, 32> entity{};
    std::array<std::uint8_t, 32> component{};
    // Zeroed, so Scale() gives 0 until something is written; the failure cases rely on this.
    std::array<std::uint8_t, 32> node{};
};

TEST(NadesMarkerModelScale, WritesTheSceneNodesScaleOrFailsWithItsSentence) {
    MarkerScaleObjects objects;
    std::string error = "stale";
    ASSERT_TRUE(WriteMarkerModelScale(objects.table, objects.entity.data(), 1.5F, error)) << error;
    // Success clears the old error text as well. 1.5 has an exact binary form, so the plain
    // comparison on the next line holds.
    EXPECT_EQ(error, "");
    EXPECT_EQ(objects.Scale(), 1.5F);

    struct Case {
        const char* name;
        void (*edit)(MarkerScaleObjects& objects);
        const char* error;
    };
    // The write follows entity, component, scene node and scale, and stops at the first step that
    // fails. A null component or scene node gives false with an empty error, so callers must look
    // at the result and not at the text. Both pointer rows share the pointer sentence, while the
    // scale row fails with the field write's own; its width of 8 does not fit a four-byte float.
    const Case cases[] = {
        {"null component", [](auto& o) { o.Link(o.entity, 16, nullptr); }, ""},
        {"null scene node", [](auto& o) { o.Link(o.component, 8, nullptr); }, ""},
        {"component row unresolved", [](auto& o) { o.table[0].binding = {}; },
         "Nades grenade marker pointer field is unresolved."},
        {"scene node row unresolved", [](auto& o) { o.table[1].binding = {}; },
         "Nades grenade marker pointer field is unresolved."},
        {"scale row unresolved", [](auto& o) { o.table[22].binding = {}; },
         "Nades grenade marker field is unresolved."},
        {"scale row of another width", [](auto& o) { o.table[22].binding.size = 8; },
         "Nades grenade marker field memory is not writable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerScaleObjects edited;
        c.edit(edited);
        error = "stale";
        EXPECT_FALSE(WriteMarkerModelScale(edited.table, edited.entity.data(), 1.5F, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(edited.Scale(), 0.0F);
    }
    // A null entity is an error with a sentence, unlike a null component: here the first pointer
    // cannot be read at all, while there it was read and found empty.
    EXPECT_FALSE(WriteMarkerModelScale(objects.table, nullptr, 1.5F, error));
    EXPECT_EQ(error, "Nades grenade marker pointer field is unreadable.");
}

// As constructed, every row carries its index and no binding, and every access of the class is
// refused with its kind's unresolved sentence.
TEST(NadesMarkerFieldsTables, AsConstructedEveryAccessIsUnresolved) {
    const NadesMarkerFields fields;
    // Spans give the three tables one type, whatever their lengths, so a single loop can check
    // them all.
    for (const std::span<const NadesMarkerFieldSpec> table :
         {std::span<const NadesMarkerFieldSpec>(fields.GrenadeTable()),
          std::span<const NadesMarkerFieldSpec>(fields.TriggerTable()),
          std::span<const NadesMarkerFieldSpec>(fields.TextTable())}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].id, i);
            EXPECT_FALSE(table[i].binding.resolved);
            EXPECT_EQ(table[i].binding.size, 0U);
        }
    }

    struct Case {
        const char* name;
        // The methods differ in their field enums, value types and outputs. Wrapping each in a
        // lambda without captures gives them one signature, so they fit in one list.
        bool (*access)(const NadesMarkerFields& fields, void* object, std::string& error);
        const char* error;
    };
    // Each kind must answer with its own sentence, which shows that the class hands the right set
    // of texts to the shared rules. The model scale reports the pointer sentence because its first
    // step, reading the component pointer, already fails.
    const Case cases[] = {
        {"grenade write",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             return f.WriteGrenade(NadesGrenadeMarkerField::kMoveType, o, std::uint8_t{1}, e);
         },
         "Nades grenade marker field is unresolved."},
        {"trigger write",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             return f.WriteTrigger(NadesTriggerMarkerField::kSpawnFlags, o, std::uint32_t{1}, e);
         },
         "Nades trigger marker field is unresolved."},
        {"text write",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             return f.WriteText(NadesTextMarkerField::kFontSize, o, 1.0F, e);
         },
         "Nades marker field is unresolved."},
        {"text string write",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             return f.WriteTextStringField(NadesTextMarkerField::kMessageText, o, "x", e);
         },
         "Nades marker string field is unresolved."},
        {"grenade inline address",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             void* address = nullptr;
             return f.GrenadeInlineFieldAddress(NadesGrenadeMarkerField::kGlow, o, address, e);
         },
         "Nades grenade marker inline field is unresolved."},
        {"trigger inline address",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             void* address = nullptr;
             return f.TriggerInlineFieldAddress(NadesTriggerMarkerField::kCollision, o, address, e);
         },
         "Nades trigger marker object field is unresolved."},
        {"pointer read",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             void* value = nullptr;
             return f.ReadGrenadePointerField(NadesGrenadeMarkerField::kSceneNode, o, value, e);
         },
         "Nades grenade marker pointer field is unresolved."},
        {"model scale",
         [](const NadesMarkerFields& f, void* o, std::string& e) {
             return f.WriteModelScale(o, 2.0F, e);
         },
         "Nades grenade marker pointer field is unresolved."},
    };
    // Shared by all the cases and checked once after the loop: a single byte written by any of
    // them would leave it not all zero.
    std::array<std::uint8_t, 1024> object{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(c.access(fields, object.data(), error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(std::all_of(object.begin(), object.end(), [](auto b) { return b == 0; }));
    // The notify calls take no error text, so false is the only sign that an unbound field was
    // refused.
    EXPECT_FALSE(fields.NotifyGrenadeField(NadesGrenadeMarkerField::kScale, object.data()));
    EXPECT_FALSE(fields.NotifyTriggerField(NadesTriggerMarkerField::kDisabled, object.data()));
}

}  // namespace
}  // namespace vorelix::nades
