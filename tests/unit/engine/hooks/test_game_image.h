#pragma once
// A small PE32+ game image built in memory for tests: a .text of game-convention functions, a
// .rdata of virtual tables with MSVC x64 RTTI records (and an optional export directory), and a
// writable .data, mapped with section protections and registered with os/ while it lives.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/module_registry.h"

namespace vorelix::testing {

struct TestClass {
    std::string decoratedName;         // ".?AVCFoo@@"
    std::vector<std::size_t> entries;  // indexes into TestImageSpec::code
    std::uint32_t locatorOffset = 0;   // the table's offset in the object; 0 = primary table
};

struct TestExport {
    std::string name;
    std::size_t code = 0;    // index into TestImageSpec::code
    bool forwarded = false;  // points into the export directory, as a forwarder does
};

struct TestImageSpec {
    std::string name;                             // "server.dll"
    std::vector<std::vector<std::uint8_t>> code;  // functions, each placed on 16 bytes
    std::vector<TestClass> classes;
    std::vector<TestExport> exports;
};

class TestGameImage {
  public:
    static constexpr std::uint32_t kText = 0x1000;
    static constexpr std::uint32_t kRdata = 0x2000;
    static constexpr std::uint32_t kData = 0x4000;
    static constexpr std::uint32_t kSize = 0x5000;

    explicit TestGameImage(const TestImageSpec& spec) {
        void* memory =
            ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<std::uint8_t*>(memory);
        WriteHeaders(spec);
        std::memset(base_ + kText, 0xCC, kRdata - kText);
        for (std::size_t i = 0; i < spec.code.size(); ++i) {
            Check(spec.code[i].size() <= 16 && 16 * (i + 1) <= kRdata - kText);
            std::memcpy(base_ + kText + 16 * i, spec.code[i].data(), spec.code[i].size());
        }
        rdata_ = kRdata;
        for (const TestClass& c : spec.classes) {
            WriteClass(c);
        }
        WriteExports(spec);
        ::mprotect(base_, kText, PROT_READ);
        ::mprotect(base_ + kText, kRdata - kText, PROT_READ | PROT_EXEC);
        ::mprotect(base_ + kRdata, kData - kRdata, PROT_READ);
        registered_ = os::RegisterModule(
            os::ModuleInfo{Base(), kSize, "/game/bin/win64/" + spec.name, spec.name});
        Check(registered_);
    }
    ~TestGameImage() {
        if (registered_) {
            os::UnregisterModule(Base());
        }
        ::munmap(base_, kSize);
    }
    TestGameImage(const TestGameImage&) = delete;
    TestGameImage& operator=(const TestGameImage&) = delete;

    std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(base_); }
    void* Function(std::size_t index) const { return base_ + kText + 16 * index; }
    // The first entry of the table written for `decoratedName`.
    void** Table(const std::string& decorated_name) const {
        return reinterpret_cast<void**>(base_ + tables_.at(decorated_name));
    }
    // An object in .data whose first word is that table.
    void* Object(const std::string& decorated_name) {
        Check(nextObject_ + 16 <= kSize);
        auto* object = base_ + nextObject_;
        nextObject_ += 16;
        void** table = Table(decorated_name);
        std::memcpy(object, &table, sizeof table);
        return object;
    }
    void* DataAddress() const { return base_ + kData; }

  private:
    static void Check(bool ok) {
        if (!ok) {
            throw std::runtime_error("test image layout overflow");
        }
    }
    template <class T>
    void Put(std::uint32_t rva, T value) {
        std::memcpy(base_ + rva, &value, sizeof value);
    }
    std::uint32_t Reserve(std::uint32_t size, std::uint32_t alignment) {
        rdata_ = (rdata_ + alignment - 1) / alignment * alignment;
        const std::uint32_t at = rdata_;
        rdata_ += size;
        Check(rdata_ <= kData);
        return at;
    }
    std::uint32_t String(const std::string& text) {
        const std::uint32_t at = Reserve(static_cast<std::uint32_t>(text.size() + 1), 1);
        std::memcpy(base_ + at, text.c_str(), text.size() + 1);
        return at;
    }

    void WriteHeaders(const TestImageSpec& spec) {
        constexpr std::uint32_t nt = 0x80;
        constexpr std::uint16_t optionalSize = 240;
        base_[0] = 'M';
        base_[1] = 'Z';
        Put<std::uint32_t>(0x3C, nt);
        Put<std::uint32_t>(nt, 0x00004550);
        Put<std::uint16_t>(nt + 4, 0x8664);
        Put<std::uint16_t>(nt + 6, 3);
        Put<std::uint16_t>(nt + 20, optionalSize);
        const std::uint32_t opt = nt + 24;
        Put<std::uint16_t>(opt, 0x20B);
        Put<std::uint32_t>(opt + 32, 0x1000);
        Put<std::uint32_t>(opt + 36, 0x200);
        Put<std::uint32_t>(opt + 56, kSize);
        Put<std::uint32_t>(opt + 60, 0x400);
        Put<std::uint32_t>(opt + 108, 16);
        struct Row {
            const char* name;
            std::uint32_t rva, size, characteristics;
        };
        const Row rows[] = {{".text", kText, kRdata - kText, 0x60000020},
                            {".rdata", kRdata, kData - kRdata, 0x40000040},
                            {".data", kData, kSize - kData, 0xC0000040}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t header = opt + optionalSize + 40 * i;
            std::memcpy(base_ + header, rows[i].name, std::strlen(rows[i].name));
            Put<std::uint32_t>(header + 8, rows[i].size);
            Put<std::uint32_t>(header + 12, rows[i].rva);
            Put<std::uint32_t>(header + 16, rows[i].size);
            Put<std::uint32_t>(header + 36, rows[i].characteristics);
        }
        (void)spec;
    }

    void WriteClass(const TestClass& c) {
        const std::uint32_t descriptor = Reserve(16, 8);
        String(c.decoratedName);
        const std::uint32_t base = Reserve(28, 4);
        const std::uint32_t baseArray = Reserve(4, 4);
        const std::uint32_t hierarchy = Reserve(16, 4);
        const std::uint32_t locator = Reserve(24, 4);
        Put<std::uint32_t>(base, descriptor);
        Put<std::int32_t>(base + 12, -1);
        Put<std::uint32_t>(base + 20, 0x40);
        Put<std::uint32_t>(base + 24, hierarchy);
        Put<std::uint32_t>(baseArray, base);
        Put<std::uint32_t>(hierarchy + 8, 1);
        Put<std::uint32_t>(hierarchy + 12, baseArray);
        Put<std::uint32_t>(locator, 1);
        Put<std::uint32_t>(locator + 4, c.locatorOffset);
        Put<std::uint32_t>(locator + 12, descriptor);
        Put<std::uint32_t>(locator + 16, hierarchy);
        Put<std::uint32_t>(locator + 20, locator);
        const std::uint32_t table =
            Reserve(8 * static_cast<std::uint32_t>(1 + c.entries.size()), 8);
        Put<std::uint64_t>(table, Base() + locator);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            Put<std::uint64_t>(table + 8 * static_cast<std::uint32_t>(i + 1),
                               Base() + kText + 16 * c.entries[i]);
        }
        tables_[c.decoratedName] = table + 8;
    }

    void WriteExports(const TestImageSpec& spec) {
        if (spec.exports.empty()) {
            return;
        }
        const auto count = static_cast<std::uint32_t>(spec.exports.size());
        const std::uint32_t directory = Reserve(40, 4);
        const std::uint32_t functions = Reserve(4 * count, 4);
        const std::uint32_t names = Reserve(4 * count, 4);
        const std::uint32_t ordinals = Reserve(2 * count, 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const TestExport& entry = spec.exports[i];
            Put<std::uint32_t>(names + 4 * i, String(entry.name));
            Put<std::uint16_t>(ordinals + 2 * i, static_cast<std::uint16_t>(i));
            Put<std::uint32_t>(functions + 4 * i,
                               entry.forwarded
                                   ? String("other.Function")
                                   : kText + 16 * static_cast<std::uint32_t>(entry.code));
        }
        Put<std::uint32_t>(directory + 16, 1);
        Put<std::uint32_t>(directory + 20, count);
        Put<std::uint32_t>(directory + 24, count);
        Put<std::uint32_t>(directory + 28, functions);
        Put<std::uint32_t>(directory + 32, names);
        Put<std::uint32_t>(directory + 36, ordinals);
        Put<std::uint32_t>(0x80 + 24 + 112, directory);
        Put<std::uint32_t>(0x80 + 24 + 116, rdata_ - directory);
    }

    std::uint8_t* base_ = nullptr;
    std::uint32_t rdata_ = kRdata;
    std::uint32_t nextObject_ = kData + 64;
    std::map<std::string, std::uint32_t> tables_;
    bool registered_ = false;
};

}  // namespace vorelix::testing
