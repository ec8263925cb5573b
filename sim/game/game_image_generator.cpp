#include "sim/game/game_image_generator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "sim/game/assembled_objects.h"
#include "sim/game/elf_object.h"
#include "sim/game/pe_image_builder.h"

namespace vorelix::sim::game {
namespace {

constexpr std::string_view kImportPrefix = "__imp_";
constexpr std::uint32_t kStubSize = 16;
constexpr std::uint8_t kInt3 = 0xCC;

template <class T>
void PutGenerated(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

PePlace At(PePlace place, std::uint32_t delta) {
    return {place.section, place.offset + delta};
}

std::size_t PatternLength(std::string_view pattern) {
    std::istringstream tokens{std::string(pattern)};
    std::size_t count = 0;
    for (std::string token; tokens >> token;) {
        ++count;
    }
    return count;
}

// Builds one module; the members hold what later steps refer to.
class ModuleWriter {
  public:
    ModuleWriter(const GameModule& module, const GameImageOptions& options, GameImage& out)
        : module_(module), options_(options), out_(out) {}

    bool Write(std::string& error) {
        out_ = {};
        out_.name = module_.name;
        out_.relativePath = module_.relativePath;
        return LoadCode(error) && ApplyPatternVariants(error) && PlaceImports() && PlaceGlobals() &&
               PlaceClasses(error) && PlaceExports() && ResolveCodeRelocations(error) &&
               PlaceDebugRecord() && Finish(error);
    }

  private:
    bool LoadCode(std::string& error) {
        if (module_.object.empty()) {
            return true;
        }
        if (!ElfObject::Parse(AssembledObject(module_.object), code_, error)) {
            error = "The assembled code of " + std::string(module_.name) + " is unusable: " + error;
            return false;
        }
        return true;
    }

    // The variants work on the assembled bytes before relocation: every relocated field of a
    // pattern is a wildcard, so the copies match exactly where the original does.
    bool ApplyPatternVariants(std::string& error) {
        for (const AuditedPattern& row : AuditedPatterns()) {
            if (row.module != module_.name) {
                continue;
            }
            const bool missing = options_.missingPattern == row.id;
            const bool duplicated = options_.duplicatedPattern == row.id;
            const bool dataOnly = options_.dataOnlyPattern == row.id;
            if (!missing && !duplicated && !dataOnly) {
                continue;
            }
            const std::int64_t site = code_.SymbolOffset(row.symbol);
            const std::size_t length = PatternLength(row.pattern);
            if (site < 0 || site + length > code_.text.size()) {
                error = "The pattern site of " + std::string(row.id) + " is not in the code.";
                return false;
            }
            const auto begin = code_.text.begin() + site;
            const std::vector<std::uint8_t> copy(begin, begin + length);
            if (duplicated) {
                extraText_.push_back(copy);
            }
            if (dataOnly) {
                extraData_.push_back(copy);
            }
            if (missing || dataOnly) {
                const std::optional<std::size_t> at = OwnByte(row, site);
                if (!at) {
                    error = "The pattern of " + std::string(row.id) +
                            " has no byte that other audited patterns do not share.";
                    return false;
                }
                code_.text[*at] = kInt3;
            }
        }
        builder_.Append(PeSection::kText, code_.text);
        for (const auto& copy : extraText_) {
            builder_.Append(PeSection::kText, copy, kStubSize, kInt3);
        }
        return true;
    }

    // A fixed byte of `row`'s match that no other audited match of this module covers, so that
    // breaking it breaks this pattern alone (SetModel's match runs into DispatchSpawn's start).
    std::optional<std::size_t> OwnByte(const AuditedPattern& row, std::int64_t site) const {
        std::istringstream tokens{std::string(row.pattern)};
        std::size_t index = 0;
        for (std::string token; tokens >> token; ++index) {
            if (token == "?" || token == "??") {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(site) + index;
            bool shared = false;
            for (const AuditedPattern& other : AuditedPatterns()) {
                const std::int64_t start = code_.SymbolOffset(other.symbol);
                shared =
                    shared || (other.module == module_.name && other.id != row.id && start >= 0 &&
                               at >= static_cast<std::size_t>(start) &&
                               at < static_cast<std::size_t>(start) + PatternLength(other.pattern));
            }
            if (!shared) {
                return at;
            }
        }
        return std::nullopt;
    }

    bool PlaceImports() {
        std::set<std::string> names;
        for (const ElfRelocation& relocation : code_.relocations) {
            if (relocation.symbol.starts_with(kImportPrefix)) {
                names.insert(relocation.symbol.substr(kImportPrefix.size()));
            }
        }
        for (const GameClass& gameClass : GameClasses()) {
            if (gameClass.module != module_.name) {
                continue;
            }
            names.insert(std::string(kUnusedSlotImport));
            for (const GameSlot& slot : gameClass.slots) {
                if (slot.code == SlotCode::kForward) {
                    names.insert(gameClass.SlotSymbol(slot));
                }
            }
        }
        for (const GameExport& entry : GameExports()) {
            if (entry.module == module_.name) {
                names.insert(std::string(entry.import));
            }
        }
        out_.imports.assign(names.begin(), names.end());

        const auto count = static_cast<std::uint32_t>(out_.imports.size());
        const PePlace iat = builder_.AppendZeros(PeSection::kRdata, (count + 1) * 8, 8);
        const PePlace lookup = builder_.AppendZeros(PeSection::kRdata, (count + 1) * 8, 8);
        const PePlace descriptors = builder_.AppendZeros(PeSection::kRdata, 2 * 20, 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> hintName(2, 0);
            hintName.insert(hintName.end(), out_.imports[i].begin(), out_.imports[i].end());
            hintName.push_back(0);
            const PePlace entry = builder_.Append(PeSection::kRdata, hintName, 2);
            builder_.Rva32(At(iat, i * 8), entry);
            builder_.Rva32(At(lookup, i * 8), entry);
            importSlots_[out_.imports[i]] = At(iat, i * 8);
        }
        const PePlace dllName = builder_.AppendString(PeSection::kRdata, kSimulatorDll);
        builder_.Rva32(At(descriptors, 0), lookup);
        builder_.Rva32(At(descriptors, 12), dllName);
        builder_.Rva32(At(descriptors, 16), iat);
        builder_.SetDirectory(PeDirectory::kImport, descriptors, 2 * 20);
        builder_.SetDirectory(PeDirectory::kImportAddressTable, iat, (count + 1) * 8);

        const PePlace salt = builder_.AppendZeros(PeSection::kRdata, 4, 4);
        const std::uint32_t saltValue =
            module_.name == options_.unauditedModule ? options_.buildSalt + 1 : options_.buildSalt;
        PutGenerated<std::uint32_t>(builder_.Bytes(PeSection::kRdata), salt.offset, saltValue);
        for (const auto& copy : extraData_) {
            builder_.Append(PeSection::kRdata, copy, 16);
        }
        return true;
    }

    bool PlaceGlobals() {
        for (const GameGlobal& global : GameGlobals()) {
            if (global.module == module_.name) {
                globals_[std::string(global.name)] =
                    builder_.AppendZeros(PeSection::kData, global.size, 16);
            }
        }
        return true;
    }

    // One stub per import: a slot that holds another class's function (inherited or routed)
    // holds the same address as that class's slot.
    PePlace ForwardStub(const std::string& import) {
        if (const auto known = stubs_.find(import); known != stubs_.end()) {
            return known->second;
        }
        static constexpr std::uint8_t kJumpThroughSlot[] = {0xFF, 0x25, 0, 0, 0, 0};
        std::vector<std::uint8_t> stub(kStubSize, kInt3);
        std::copy(std::begin(kJumpThroughSlot), std::end(kJumpThroughSlot), stub.begin());
        const PePlace place = builder_.Append(PeSection::kText, stub, kStubSize, kInt3);
        builder_.Rel32(At(place, 2), importSlots_.at(import), -4);
        stubs_.emplace(import, place);
        return place;
    }

    // mov edx, slot; lea rcx, [rip + class name]; jmp [rip + UnusedVirtualSlot]
    PePlace TrapStub(PePlace class_name, std::uint32_t slot) {
        std::vector<std::uint8_t> stub = {0xBA, 0, 0, 0,    0,    0x48, 0x8D, 0x0D, 0,
                                          0,    0, 0, 0xFF, 0x25, 0,    0,    0,    0};
        PutGenerated<std::uint32_t>(stub, 1, slot);
        const PePlace place = builder_.Append(PeSection::kText, stub, 8, kInt3);
        builder_.Rel32(At(place, 8), class_name, -4);
        builder_.Rel32(At(place, 14), importSlots_.at(std::string(kUnusedSlotImport)), -4);
        return place;
    }

    bool PlaceClasses(std::string& error) {
        std::vector<PePlace> typeDescriptors;
        std::optional<PePlace> typeInfoTable;
        for (const GameClass& gameClass : GameClasses()) {
            if (gameClass.module != module_.name) {
                continue;
            }
            const std::string prefix = gameClass.CodePrefix();
            std::string readable(gameClass.name);
            if (!gameClass.outer.empty()) {
                readable = std::string(gameClass.outer) + "::" + readable;
            }
            const PePlace className = builder_.AppendString(PeSection::kRdata, readable);

            std::vector<PePlace> entries;
            for (std::uint32_t index = 0; index < gameClass.slotCount; ++index) {
                const GameSlotSource source = FindGameSlot(gameClass, index);
                if (source.slot == nullptr) {
                    entries.push_back(TrapStub(className, index));
                    continue;
                }
                const GameSlot* used = source.slot;
                const std::string symbol = source.definer->SlotSymbol(*used);
                if (used->code == SlotCode::kForward) {
                    entries.push_back(ForwardStub(symbol));
                    continue;
                }
                const std::int64_t offset = code_.SymbolOffset(symbol);
                if (offset < 0) {
                    error = "The assembled code has no " + symbol + ".";
                    return false;
                }
                entries.push_back({PeSection::kText, static_cast<std::uint32_t>(offset)});
            }

            // Type descriptor: type_info vtable pointer, spare pointer, decorated name.
            const PePlace descriptor = builder_.AppendZeros(PeSection::kRdata, 16, 8);
            std::string decorated = gameClass.DecoratedName();
            if (gameClass.CodePrefix() == options_.unnamedClass) {
                decorated.insert(4, "Unnamed");  // ".?AVUnnamedCCvar@@"
            }
            builder_.AppendString(PeSection::kRdata, decorated);
            typeDescriptors.push_back(descriptor);
            // Base class descriptor: the class itself, with a hierarchy descriptor.
            const PePlace base = builder_.AppendZeros(PeSection::kRdata, 28, 4);
            const PePlace baseArray = builder_.AppendZeros(PeSection::kRdata, 8, 4);
            const PePlace hierarchy = builder_.AppendZeros(PeSection::kRdata, 16, 4);
            const PePlace locator = builder_.AppendZeros(PeSection::kRdata, 24, 4);
            auto& rdata = builder_.Bytes(PeSection::kRdata);
            builder_.Rva32(base, descriptor);
            PutGenerated<std::int32_t>(rdata, base.offset + 12, -1);  // pdisp: no virtual base
            PutGenerated<std::uint32_t>(rdata, base.offset + 20,
                                        0x40);  // has a hierarchy descriptor
            builder_.Rva32(At(base, 24), hierarchy);
            builder_.Rva32(baseArray, base);
            PutGenerated<std::uint32_t>(rdata, hierarchy.offset + 8,
                                        1);  // one class in the hierarchy
            builder_.Rva32(At(hierarchy, 12), baseArray);
            PutGenerated<std::uint32_t>(rdata, locator.offset, 1);  // x64 locator signature
            builder_.Rva32(At(locator, 12), descriptor);
            builder_.Rva32(At(locator, 16), hierarchy);
            builder_.Rva32(At(locator, 20), locator);

            // The locator pointer sits just before the table.
            const PePlace table = builder_.AppendZeros(
                PeSection::kRdata, 8 * (1 + static_cast<std::uint32_t>(entries.size())), 16);
            builder_.Pointer64(table, locator);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                builder_.Pointer64(At(table, 8 * static_cast<std::uint32_t>(i + 1)), entries[i]);
            }
            const PePlace first = At(table, 8);
            vtables_[prefix] = first;
            vtableEntries_[prefix] = entries;
            if (gameClass.name == "type_info") {
                typeInfoTable = first;
            }
        }
        for (const PePlace& descriptor : typeDescriptors) {
            if (typeInfoTable) {
                builder_.Pointer64(descriptor, *typeInfoTable);
            }
        }
        for (const GameGlobal& global : GameGlobals()) {
            if (global.module != module_.name || global.init == GlobalInit::kZero) {
                continue;
            }
            const PePlace at = globals_.at(std::string(global.name));
            const std::string target(global.target);
            if (global.init == GlobalInit::kAddressOf && globals_.count(target) != 0) {
                builder_.Pointer64(at, globals_.at(target));
            } else if (global.init == GlobalInit::kObjectOf && vtables_.count(target) != 0) {
                builder_.Pointer64(at, vtables_.at(target));
            } else {
                error =
                    "The global " + std::string(global.name) + " refers to unknown " + target + ".";
                return false;
            }
        }
        return true;
    }

    bool PlaceExports() {
        std::vector<const GameExport*> rows;
        for (const GameExport& entry : GameExports()) {
            const bool kv3Loader = entry.import == "LoadKV3" || entry.import == "LoadKV3FromFile";
            if (entry.module == module_.name && !(kv3Loader && options_.withoutKv3Exports)) {
                rows.push_back(&entry);
            }
        }
        if (rows.empty()) {
            return true;
        }
        std::sort(rows.begin(), rows.end(),
                  [](const GameExport* a, const GameExport* b) { return a->name < b->name; });
        const auto count = static_cast<std::uint32_t>(rows.size());
        const PePlace directory = builder_.AppendZeros(PeSection::kRdata, 40, 4);
        const PePlace functions = builder_.AppendZeros(PeSection::kRdata, 4 * count, 4);
        const PePlace names = builder_.AppendZeros(PeSection::kRdata, 4 * count, 4);
        const PePlace ordinals = builder_.AppendZeros(PeSection::kRdata, 2 * count, 2);
        const PePlace dllName = builder_.AppendString(PeSection::kRdata, module_.name);
        for (std::uint32_t i = 0; i < count; ++i) {
            const PePlace stub = ForwardStub(std::string(rows[i]->import));
            exports_[std::string(rows[i]->name)] = stub;
            builder_.Rva32(At(functions, 4 * i), stub);
            builder_.Rva32(At(names, 4 * i),
                           builder_.AppendString(PeSection::kRdata, rows[i]->name));
            PutGenerated<std::uint16_t>(builder_.Bytes(PeSection::kRdata), ordinals.offset + 2 * i,
                                        static_cast<std::uint16_t>(i));
        }
        auto& rdata = builder_.Bytes(PeSection::kRdata);
        builder_.Rva32(At(directory, 12), dllName);
        PutGenerated<std::uint32_t>(rdata, directory.offset + 16, 1);  // ordinal base
        PutGenerated<std::uint32_t>(rdata, directory.offset + 20, count);
        PutGenerated<std::uint32_t>(rdata, directory.offset + 24, count);
        builder_.Rva32(At(directory, 28), functions);
        builder_.Rva32(At(directory, 32), names);
        builder_.Rva32(At(directory, 36), ordinals);
        builder_.SetDirectory(PeDirectory::kExport, directory,
                              builder_.Size(PeSection::kRdata) - directory.offset);
        return true;
    }

    bool ResolveCodeRelocations(std::string& error) {
        for (const ElfRelocation& relocation : code_.relocations) {
            const PePlace at{PeSection::kText, static_cast<std::uint32_t>(relocation.offset)};
            PePlace target{PeSection::kText, 0};
            const std::string& symbol = relocation.symbol;
            if (symbol.empty()) {
                // Relative to the start of .text; the addend carries the offset.
            } else if (symbol.starts_with(kImportPrefix)) {
                target = importSlots_.at(symbol.substr(kImportPrefix.size()));
            } else if (globals_.count(symbol) != 0) {
                target = globals_.at(symbol);
                references_.push_back({symbol, at});
            } else if (const std::int64_t offset = code_.SymbolOffset(symbol); offset >= 0) {
                target.offset = static_cast<std::uint32_t>(offset);
            } else {
                error = "The assembled code of " + std::string(module_.name) +
                        " refers to unknown symbol " + symbol + ".";
                return false;
            }
            if (relocation.kind == ElfRelocationKind::kPc32) {
                builder_.Rel32(at, target, relocation.addend);
            } else {
                builder_.Pointer64(at, target, relocation.addend);
            }
        }
        return true;
    }

    bool PlaceDebugRecord() {
        if (!options_.codeView) {
            return true;
        }
        std::string path = options_.pdbPath;
        if (path.empty()) {
            const std::string_view name = module_.name;
            path = std::string(name.substr(0, name.rfind('.'))) + ".pdb";
        }
        std::vector<std::uint8_t> payload = {'R', 'S', 'D', 'S'};
        payload.insert(payload.end(), options_.codeViewGuid.begin(), options_.codeViewGuid.end());
        payload.resize(payload.size() + 4);
        PutGenerated<std::uint32_t>(payload, 20, options_.codeViewAge);
        payload.insert(payload.end(), path.begin(), path.end());
        payload.push_back(0);
        const PePlace data = builder_.Append(PeSection::kRdata, payload, 4);
        const PePlace entry = builder_.AppendZeros(PeSection::kRdata, 28, 4);
        auto& rdata = builder_.Bytes(PeSection::kRdata);
        PutGenerated<std::uint32_t>(rdata, entry.offset + 4, options_.timeDateStamp);
        PutGenerated<std::uint32_t>(rdata, entry.offset + 12, 2);  // IMAGE_DEBUG_TYPE_CODEVIEW
        PutGenerated<std::uint32_t>(rdata, entry.offset + 16,
                                    static_cast<std::uint32_t>(payload.size()));
        builder_.Rva32(At(entry, 20), data);
        builder_.FileOffset32(At(entry, 24), data);
        builder_.SetDirectory(PeDirectory::kDebug, entry, 28);
        return true;
    }

    bool Finish(std::string& error) {
        PeHeaderOptions header;
        header.timeDateStamp = options_.timeDateStamp;
        header.checksum = options_.checksum;
        header.dosStubFill = options_.dosStubFill;
        if (options_.certificate) {
            header.certificate = options_.certificatePayload;
        }
        if (!builder_.Build(header, out_.file, error)) {
            error = std::string(module_.name) + ": " + error;
            return false;
        }
        out_.sizeOfImage = builder_.SizeOfImage();
        const std::uint32_t text = builder_.SectionRva(PeSection::kText);
        for (const ElfSymbol& symbol : code_.symbols) {
            if (symbol.global) {
                out_.symbols[symbol.name] = text + static_cast<std::uint32_t>(symbol.offset);
            }
        }
        for (const auto& [prefix, place] : vtables_) {
            out_.vtables[prefix] = builder_.Rva(place);
        }
        for (const auto& [prefix, entries] : vtableEntries_) {
            auto& rvas = out_.vtableEntries[prefix];
            for (const PePlace& entry : entries) {
                rvas.push_back(builder_.Rva(entry));
            }
        }
        for (const auto& [name, place] : globals_) {
            out_.globals[name] = builder_.Rva(place);
        }
        for (const auto& [name, place] : exports_) {
            out_.exports[name] = builder_.Rva(place);
        }
        for (const auto& [global, place] : references_) {
            out_.globalReferences.push_back({global, builder_.Rva(place)});
        }
        return true;
    }

    const GameModule& module_;
    const GameImageOptions& options_;
    GameImage& out_;
    ElfObject code_;
    PeImageBuilder builder_;
    std::vector<std::vector<std::uint8_t>> extraText_;
    std::vector<std::vector<std::uint8_t>> extraData_;
    std::map<std::string, PePlace> importSlots_;
    std::map<std::string, PePlace> stubs_;  // forwarding stubs by import
    std::map<std::string, PePlace> globals_;
    std::map<std::string, PePlace> vtables_;
    std::map<std::string, std::vector<PePlace>> vtableEntries_;
    std::map<std::string, PePlace> exports_;
    std::vector<std::pair<std::string, PePlace>> references_;
};

}  // namespace

std::uint32_t GameImage::SlotRva(const std::string& prefix, std::uint32_t slot) const {
    const auto found = vtableEntries.find(prefix);
    if (found == vtableEntries.end() || slot >= found->second.size()) {
        return 0;
    }
    return found->second[slot];
}

bool GameImageGenerator::Generate(const GameModule& module, const GameImageOptions& options,
                                  GameImage& out, std::string& error) {
    error.clear();
    // A misspelt variant would silently give an intact image.
    for (const std::string* id :
         {&options.missingPattern, &options.duplicatedPattern, &options.dataOnlyPattern}) {
        const auto rows = AuditedPatterns();
        if (!id->empty() && std::none_of(rows.begin(), rows.end(), [&](const AuditedPattern& row) {
                return row.id == *id;
            })) {
            out = {};
            error = "No audited pattern is named " + *id + ".";
            return false;
        }
    }
    ModuleWriter writer(module, options, out);
    if (!writer.Write(error)) {
        out = {};
        return false;
    }
    return true;
}

bool GameImageGenerator::GenerateAll(const GameImageOptions& options, std::vector<GameImage>& out,
                                     std::string& error) {
    out.clear();
    for (const GameModule& module : GameModules()) {
        GameImage image;
        if (!Generate(module, options, image, error)) {
            out.clear();
            return false;
        }
        out.push_back(std::move(image));
    }
    return true;
}

bool GameImageGenerator::WriteGameFolder(const std::filesystem::path& root,
                                         const GameImageOptions& options, std::string& error) {
    std::vector<GameImage> images;
    if (!GenerateAll(options, images, error)) {
        return false;
    }
    for (const GameImage& image : images) {
        const std::filesystem::path path = root / image.relativePath;
        std::error_code code;
        std::filesystem::create_directories(path.parent_path(), code);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.file.data()),
                   static_cast<std::streamsize>(image.file.size()));
        file.close();
        if (!file) {
            error = "Could not write the game image " + path.string() + ".";
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::sim::game
