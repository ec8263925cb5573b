#pragma once
// The generated game libraries as mapped before the plug-in touched them. A snapshot keeps every
// read-only byte of every image (virtual tables, RTTI, bound imports); the check compares those
// with the snapshot and every code byte with the image's file, so that any slot or instruction a
// hook left changed is found.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sim/engine/sim_engine.h"
#include "sim/game/game_library_table.h"
#include "unit/sim/game/image_scan.h"

namespace vorelix::sim::testing {

class GameImageSnapshot {
  public:
    explicit GameImageSnapshot(const sim::engine::SimEngine& engine) : engine_(engine) {
        for (const sim::game::GameModule& module : sim::game::GameModules()) {
            const std::string name(module.name);
            const sim::game::MappedImage& image = engine.Image(name);
            const auto* base = reinterpret_cast<const std::uint8_t*>(image.Base());
            bytes_[name].assign(base, base + image.Size());
        }
    }

    void ExpectAsGenerated() const {
        for (const sim::game::GameModule& module : sim::game::GameModules()) {
            const std::string name(module.name);
            SCOPED_TRACE(name);
            std::ifstream in(engine_.GameFolder() / module.relativePath, std::ios::binary);
            const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
            const auto* mapped = reinterpret_cast<const std::uint8_t*>(engine_.Image(name).Base());
            const std::vector<std::uint8_t>& before = bytes_.at(name);
            for (const auto& section : sim::game::testing::Sections(mapped)) {
                SCOPED_TRACE(section.name);
                if (section.Executable()) {
                    ASSERT_LE(section.rawOffset + section.rawSize, file.size());
                    const std::size_t length = std::min(section.rawSize, section.virtualSize);
                    EXPECT_EQ(
                        std::memcmp(mapped + section.rva, file.data() + section.rawOffset, length),
                        0);
                }
                if ((section.flags & 0x80000000U) == 0) {
                    EXPECT_EQ(std::memcmp(mapped + section.rva, before.data() + section.rva,
                                          section.virtualSize),
                              0);
                }
            }
        }
    }

  private:
    const sim::engine::SimEngine& engine_;
    std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

}  // namespace vorelix::sim::testing
