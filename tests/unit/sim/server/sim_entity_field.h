#pragma once
// Reads a field of a live simulated entity where the served Schema places it, for the server's
// tests; a missing entity or field fails the test and reads as T{}.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "sim/engine/sim_engine.h"

namespace vorelix::sim::server {

template <class T>
T ReadEntityField(engine::SimEngine& engine, std::uint32_t handle, std::string_view class_name,
                  std::string_view field_name) {
    for (const engine::SchemaFieldRow& row : engine.SchemaRows().fields) {
        if (row.className == class_name && row.fieldName == field_name) {
            const void* entity = engine.Entities().Find(handle);
            EXPECT_NE(entity, nullptr);
            T value{};
            if (entity != nullptr) {
                std::memcpy(&value, static_cast<const std::uint8_t*>(entity) + row.offset,
                            sizeof(T));
            }
            return value;
        }
    }
    ADD_FAILURE() << "no field " << class_name << "::" << field_name;
    return T{};
}

}  // namespace vorelix::sim::server
