// The simulated Schema against the fields the Nades lineup markers write: each inline property
// object lies wholly inside the field that holds it (a marker writes the trigger capsule through
// m_Collision, so a property class outgrowing its holder would let those writes run past it),
// every marker row is served with the width the plug-in expects, and vorelix_sim's
// --without-field can take away any one of them and only it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/schema_field_binding.h"
#include "nades/tools/nades_marker_fields.h"
#include "sim/engine/schema_table.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

// A field that holds an object of another Schema class inline, with its declared size.
struct InlineHolder {
    std::string_view holderClass;
    std::string_view fieldName;
    std::int32_t declaredSize;
    std::string_view innerClass;
};

constexpr InlineHolder kInlineHolders[] = {
    {"CBaseModelEntity", "m_Collision", 184, "CCollisionProperty"},
    {"CBaseModelEntity", "m_Glow", 88, "CGlowProperty"},
    {"CCollisionProperty", "m_collisionAttribute", 48, "VPhysicsCollisionAttribute_t"},
};

// `name` and its first bases.
std::vector<std::string> ClassChain(SchemaTable& table, std::string_view name) {
    std::vector<std::string> chain;
    for (const SchemaClassRow* row = table.FindClass(name);
         row != nullptr && chain.size() <= table.classes.size();
         row = row->base.empty() ? nullptr : table.FindClass(row->base)) {
        chain.push_back(row->name);
    }
    return chain;
}

TEST(SimSchemaMarkerFields, EveryInlinePropertyFitsTheFieldThatHoldsIt) {
    SchemaTable table = SchemaTable::Default();
    for (const InlineHolder& holder : kInlineHolders) {
        SCOPED_TRACE(std::string(holder.holderClass) + "::" + std::string(holder.fieldName));
        const SchemaFieldRow* field = table.FindField(holder.holderClass, holder.fieldName);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->size, holder.declaredSize);
        const SchemaClassRow* inner = table.FindClass(holder.innerClass);
        ASSERT_NE(inner, nullptr);
        EXPECT_LE(inner->size, holder.declaredSize);
        const std::vector<std::string> chain = ClassChain(table, holder.innerClass);
        for (const SchemaFieldRow& row : table.fields) {
            if (std::find(chain.begin(), chain.end(), row.className) != chain.end()) {
                EXPECT_LE(row.offset + row.size, holder.declaredSize)
                    << row.className << "::" << row.fieldName << " at " << row.offset;
            }
        }
    }
}

// Every row of the three marker tables, with the width the plug-in resolves it with.
struct MarkerRow {
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t width;
};

std::vector<MarkerRow> MarkerRows() {
    const nades::NadesMarkerFields fields;
    std::vector<MarkerRow> rows;
    for (const std::span<const nades::NadesMarkerFieldSpec> table :
         {std::span<const nades::NadesMarkerFieldSpec>(fields.GrenadeTable()),
          std::span<const nades::NadesMarkerFieldSpec>(fields.TriggerTable()),
          std::span<const nades::NadesMarkerFieldSpec>(fields.TextTable())}) {
        for (const nades::NadesMarkerFieldSpec& spec : table) {
            rows.push_back({spec.className, spec.fieldName,
                            spec.capacity != 0 ? spec.capacity : spec.expectedSize});
        }
    }
    return rows;
}

TEST(SimSchemaMarkerFields, EveryMarkerRowIsServedWithItsWidth) {
    SimEngine engine;
    void* scope = vorelix::engine::FindServerTypeScope(engine.Interface("SchemaSystem_001"));
    ASSERT_NE(scope, nullptr);
    const std::vector<MarkerRow> rows = MarkerRows();
    ASSERT_FALSE(rows.empty());
    for (const MarkerRow& row : rows) {
        SCOPED_TRACE(std::string(row.className) + "::" + std::string(row.fieldName));
        vorelix::engine::SchemaFieldRequest request;
        request.className = row.className;
        request.fieldName = row.fieldName;
        request.expectedSize = row.width;
        request.classMissing = "class missing: ";
        request.layoutInvalid = "layout invalid: ";
        request.sizeChanged = "size changed: ";
        request.fieldMissing = "field missing: ";
        vorelix::engine::SchemaFieldBinding binding;
        std::string error;
        EXPECT_TRUE(vorelix::engine::ResolveSchemaField(scope, request, binding, error)) << error;
    }
}

// --without-field edits the table the engine serves: each marker row can go, and its going
// leaves every other row where it was.
TEST(SimSchemaMarkerFields, AnyMarkerRowCanBeTakenAwayAlone) {
    SchemaTable served = SchemaTable::Default();
    const std::vector<MarkerRow> rows = MarkerRows();
    for (const MarkerRow& removed : rows) {
        SCOPED_TRACE(std::string(removed.className) + "::" + std::string(removed.fieldName));
        SchemaTable table = served;
        ASSERT_TRUE(table.RemoveField(removed.className, removed.fieldName));
        EXPECT_EQ(table.FindField(removed.className, removed.fieldName), nullptr);
        for (const MarkerRow& kept : rows) {
            if (kept.className == removed.className && kept.fieldName == removed.fieldName) {
                continue;
            }
            const SchemaFieldRow* field = table.FindField(kept.className, kept.fieldName);
            ASSERT_NE(field, nullptr) << kept.className << "::" << kept.fieldName;
            EXPECT_EQ(field->offset, served.FindField(kept.className, kept.fieldName)->offset);
        }
    }
}

}  // namespace
}  // namespace vorelix::sim::engine
