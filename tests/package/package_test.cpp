// The Windows package as scripts/package makes it, from this build's files (the fixture
// vorelix_package_assemble runs packaging/assemble and unpacks both zips beside this program):
// its layout, the panels' Panorama files as the repository has them, its checksums, the version
// resource and the stripping of each program file, the stripped files still loading and running,
// and its install note and licence notices.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/sha256.h"
#include "package/pe_image.h"
#include "package/version_resource.h"
#include "runtime/build_info.h"
#include "vorelix/game_audit.h"

namespace vorelix::tests::package {
namespace {

constexpr char kBin[] = "addons/vorelix/bin/win64/";
constexpr char kPanorama[] = "addons/vorelix/panorama/";
// The layouts the plug-in's panels open, by their paths below panorama/.
constexpr const char* kLayouts[] = {
    "layout/custom_game/vorelix/training_equipment.xml",
    "layout/custom_game/vorelix/nades_lineup_menu.xml",
    "layout/custom_game/vorelix/nades_hint.xml",
    "layout/custom_game/vorelix/nades_replay_input.xml",
    "layout/custom_game/vorelix/scene_editor.xml",
};
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kProgramFileType = 1;       // VFT_APP
constexpr std::uint32_t kLibraryFileType = 2;       // VFT_DLL

struct ProgramFile {
    const char* name;
    std::uint32_t fileType;
    const char* exportName;  // a DLL's one export; nullptr for the program
    // The DLLs it imports from, lower case and sorted: those whose functions it calls.
    std::vector<std::string> imports;
};

const ProgramFile kProgramFiles[] = {
    // The plug-in: the desktop link's WebSocket client (WinHTTP), the content pack's and the
    // compatibility hash's crypto (BCrypt).
    {"vorelix_mm.dll",
     kLibraryFileType,
     "CreateInterface",
     {"bcrypt.dll", "kernel32.dll", "msvcrt.dll", "winhttp.dll"}},
    // Neither the runtime nor the helper hashes, encrypts or talks to the desktop: no BCrypt, no
    // WinHTTP. The helper writes its minidumps through DbgHelp and reads its command line
    // through Shell32.
    {"vorelix_native_runtime.dll",
     kLibraryFileType,
     "S2BinLib_CreateInterface",
     {"kernel32.dll", "msvcrt.dll"}},
    {"vorelix_crash_helper.exe",
     kProgramFileType,
     nullptr,
     {"dbghelp.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll"}},
};

// What the fixture made, beside this program.
std::filesystem::path Work() {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return std::filesystem::path(own).parent_path() / "package";
}
std::filesystem::path Unpacked() {
    return Work() / "unpacked";
}
std::filesystem::path Symbols() {
    return Work() / "symbols";
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
std::string ReadText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The commit the build stamped, which the fixture copies beside the package.
std::string Commit() {
    std::string text = ReadText(Work() / "commit.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Every path below `root`, relative and with "/", folders ending in "/".
std::set<std::string> Tree(const std::filesystem::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = entry.path().lexically_relative(root).generic_string();
        paths.insert(entry.is_directory() ? path + "/" : path);
    }
    return paths;
}

// The repository's Panorama files as the fixture listed them: path below panorama/ to SHA-256.
std::map<std::string, std::string> PanoramaSources() {
    std::istringstream lines(ReadText(Work() / "panorama.txt"));
    std::map<std::string, std::string> files;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 66) {
            files[line.substr(66)] = line.substr(0, 64);
        }
    }
    return files;
}

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    os::Sha256Digest digest{};
    if (!os::Sha256::Compute(bytes, digest)) {
        return "(no digest)";
    }
    std::string hex;
    for (const std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// CRC-32 as the GNU debug link records it (the zlib polynomial, reflected).
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

TEST(Package, HoldsTheInstallTreeAndNothingElseAndItsSymbolsApart) {
    std::set<std::string> expected = {
        "addons/",
        "addons/metamod/",
        "addons/metamod/vorelix.vdf",
        "addons/vorelix/",
        "addons/vorelix/INSTALL.txt",
        "addons/vorelix/NOTICES.txt",
        "addons/vorelix/SHA256SUMS",
        "addons/vorelix/bin/",
        "addons/vorelix/bin/win64/",
        "addons/vorelix/config/",
    };
    std::set<std::string> symbols = {"addons/", "addons/vorelix/", "addons/vorelix/bin/",
                                     "addons/vorelix/bin/win64/"};
    for (const ProgramFile& file : kProgramFiles) {
        expected.insert(std::string(kBin) + file.name);
        symbols.insert(std::string(kBin) + file.name + ".debug");
    }
    // The repository's Panorama files with their folders.
    for (const auto& [path, digest] : PanoramaSources()) {
        std::string folder = kPanorama;
        expected.insert(folder);
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            expected.insert(folder + path.substr(0, slash + 1));
        }
        expected.insert(folder + path);
    }
    EXPECT_EQ(Tree(Unpacked()), expected);
    EXPECT_EQ(Tree(Symbols()), symbols);
}

// The panels' layouts are there, and every Panorama file is the repository's, byte for byte.
TEST(Package, HoldsThePanelsLayoutsAsTheRepositoryHasThem) {
    const std::map<std::string, std::string> sources = PanoramaSources();
    for (const char* layout : kLayouts) {
        EXPECT_TRUE(sources.contains(layout)) << "the repository lacks " << layout;
        EXPECT_TRUE(std::filesystem::is_regular_file(Unpacked() / kPanorama / layout))
            << "the package lacks " << layout;
    }
    for (const auto& [path, digest] : sources) {
        EXPECT_EQ(Sha256Hex(ReadBytes(Unpacked() / kPanorama / path)), digest) << path;
    }
}

TEST(Package, ChecksumsListEveryOtherFileAndMatchIt) {
    std::istringstream sums(ReadText(Unpacked() / "addons/vorelix/SHA256SUMS"));
    // sha256sum's form, paths from the folder the zip is unpacked into.
    const std::regex line("([0-9a-f]{64})  (addons/[^\r]+)");
    std::set<std::string> listed;
    std::string text;
    while (std::getline(sums, text)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "not a checksum line: " << text;
        EXPECT_TRUE(listed.insert(match[2]).second) << match[2] << " is listed twice";
        EXPECT_EQ(Sha256Hex(ReadBytes(Unpacked() / match[2].str())), match[1].str()) << match[2];
    }
    std::set<std::string> files;
    for (const std::string& path : Tree(Unpacked())) {
        if (!path.ends_with("/") && path != "addons/vorelix/SHA256SUMS") {
            files.insert(path);
        }
    }
    EXPECT_EQ(listed, files);
}

TEST(Package, EachProgramFileCarriesTheVersionAndTheCommit) {
    const std::string version(plugin::build_info::kVersion);
    std::array<std::uint16_t, 4> numbers{};
    ASSERT_EQ(std::sscanf(version.c_str(), "%hu.%hu.%hu", &numbers[0], &numbers[1], &numbers[2]),
              3);
    const std::string commit = Commit();
    ASSERT_FALSE(commit.empty());
    for (const ProgramFile& file : kProgramFiles) {
        SCOPED_TRACE(file.name);
        PeImage image;
        std::string error;
        ASSERT_TRUE(PeImage::Read(Unpacked() / kBin / file.name, image, error)) << error;
        const auto data = image.Resource(kVersionResourceType, 1, error);
        ASSERT_TRUE(data) << error;
        VersionResource resource;
        ASSERT_TRUE(ParseVersionResource(*data, resource, error)) << error;
        EXPECT_EQ(resource.fileVersion, numbers);
        EXPECT_EQ(resource.productVersion, numbers);
        EXPECT_EQ(resource.fileType, file.fileType);
        EXPECT_EQ(resource.stringTable, "040904B0");
        EXPECT_EQ(resource.strings["OriginalFilename"], file.name);
        EXPECT_EQ(resource.strings["FileVersion"], version);
        EXPECT_EQ(resource.strings["ProductVersion"], version + "+" + commit);
        EXPECT_EQ(resource.strings["Commit"], commit);
    }
}

TEST(Package, ProgramFilesAreStrippedAndLinkToTheirSymbolsBesideThePackage) {
    for (const ProgramFile& file : kProgramFiles) {
        SCOPED_TRACE(file.name);
        PeImage image;
        PeImage symbols;
        std::string error;
        ASSERT_TRUE(PeImage::Read(Unpacked() / kBin / file.name, image, error)) << error;
        const std::filesystem::path symbolsPath =
            Symbols() / kBin / (file.name + std::string(".debug"));
        ASSERT_TRUE(PeImage::Read(symbolsPath, symbols, error)) << error;
        EXPECT_EQ(image.SymbolCount(), 0u);
        for (const std::string& name : image.SectionNames()) {
            EXPECT_FALSE(name.starts_with(".debug")) << name;
        }
        EXPECT_GT(symbols.SymbolCount(), 0u);
        // .gnu_debuglink: the symbols file's name, NUL, padding to 4 bytes, its CRC-32.
        const auto link = image.Section(".gnu_debuglink");
        ASSERT_TRUE(link);
        const std::string name(reinterpret_cast<const char*>(link->data()),
                               strnlen(reinterpret_cast<const char*>(link->data()), link->size()));
        EXPECT_EQ(name, file.name + std::string(".debug"));
        const std::size_t crcAt = (name.size() + 1 + 3) & ~std::size_t{3};
        ASSERT_GE(link->size(), crcAt + 4);
        std::uint32_t crc;
        std::memcpy(&crc, link->data() + crcAt, sizeof crc);
        EXPECT_EQ(crc, Crc32(ReadBytes(symbolsPath)));
    }
}

// Each file imports from the DLLs whose functions it calls and from no other: a static library's
// object that a file pulls in for one call brings every import of the code beside it.
TEST(Package, EachProgramFileImportsOnlyWhatItCalls) {
    for (const ProgramFile& file : kProgramFiles) {
        SCOPED_TRACE(file.name);
        PeImage image;
        std::string error;
        ASSERT_TRUE(PeImage::Read(Unpacked() / kBin / file.name, image, error)) << error;
        const auto imports = image.ImportedLibraries(error);
        ASSERT_TRUE(imports) << error;
        std::vector<std::string> names;
        for (std::string name : *imports) {
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, file.imports);
    }
}

TEST(Package, StrippedFilesStillLoadAndRun) {
    for (const ProgramFile& file : kProgramFiles) {
        SCOPED_TRACE(file.name);
        const std::filesystem::path path = Unpacked() / kBin / file.name;
        if (file.exportName != nullptr) {
            HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            ASSERT_NE(module, nullptr) << GetLastError();
            EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, file.exportName)), nullptr);
            FreeLibrary(module);
            continue;
        }
        // Without arguments the helper refuses its command line: exit code 64.
        std::wstring command = L"\"" + path.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process))
            << GetLastError();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 64u);
    }
}

TEST(Package, InstallNoteSaysWhereItGoesAndHowToSeeThePluginLoaded) {
    const std::string note = ReadText(Unpacked() / "addons/vorelix/INSTALL.txt");
    const std::string version(plugin::build_info::kVersion);
    // The line the plug-in prints at the end of Load, with this build's values.
    const std::string loaded =
        "[VORELIX] native core loaded: version=" + version +
        " build=" + std::string(plugin::build_info::kBuildId) +
        " s2binlib=ready swiftlyHooks=" + std::string(plugin::build_info::kHookKitVersion) + "\n";
    for (const std::string& needle : {
             std::string("csgo folder"),
             std::string("addons/vorelix/config/vorelix-bridge.json"),
             std::string(kBin) + "vorelix_crash_helper.exe",
             loaded,
             std::string("[VORELIX] native core ready.\n"),
             std::string("\"VORELIX Native\""),
             std::string("sha256sum -c addons/vorelix/SHA256SUMS"),
             version + "+" + Commit(),
             // The game build the audit was made against, and the refusal after an update.
             "server.dll   " + std::string(game_audit::kServerDigest) + "\n",
             "engine2.dll  " + std::string(game_audit::kEngine2Digest) + "\n",
             std::string("TRAINING_CS2_INCOMPATIBLE"),
             std::string("Upgrading\n"),
             std::string("Uninstalling\n"),
         }) {
        EXPECT_NE(note.find(needle), std::string::npos) << "the note lacks: " << needle;
    }
    EXPECT_EQ(note.find('@'), std::string::npos) << "a placeholder is left in the note";
}

// One library's section of NOTICES.txt: a rule of "=", its title, "In: " and the files that
// hold it, "From: ", a rule, then the licence texts up to the next section.
struct Notice {
    std::set<std::string> files;
    std::string text;
};

// The sections by title; a title that opens no section maps to none.
std::map<std::string, Notice> ReadNotices() {
    std::istringstream lines(ReadText(Unpacked() / "addons/vorelix/NOTICES.txt"));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    std::map<std::string, Notice> notices;
    Notice* current = nullptr;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].starts_with("=====") && i + 2 < all.size() && all[i + 2].starts_with("In: ")) {
            current = &notices[all[i + 1]];
            std::istringstream names(all[i + 2].substr(4));
            for (std::string name; std::getline(names >> std::ws, name, ',');) {
                current->files.insert(name);
            }
            i += 2;
        } else if (current != nullptr) {
            current->text += all[i] + "\n";
        }
    }
    return notices;
}

// The section whose title begins with `title`; nullptr when there is none.
const Notice* FindNotice(const std::map<std::string, Notice>& notices, const std::string& title) {
    for (const auto& [name, notice] : notices) {
        if (name.starts_with(title)) {
            return &notice;
        }
    }
    return nullptr;
}

TEST(Package, NoticesHoldTheLicenceOfEachLibraryLinkedIn) {
    const std::map<std::string, Notice> notices = ReadNotices();
    const struct {
        const char* title;
        const char* licenceWords;
    } kLibraries[] = {
        {"Protocol Buffers", "Redistribution and use in source and binary forms"},
        {"Zydis", "Florian Bernd"},
        {"Zycore", "Florian Bernd"},
        {"zlib", "Jean-loup Gailly"},
        {"GCC runtime libraries: libstdc++", "GCC RUNTIME LIBRARY EXCEPTION"},
        {"mingw-w64 runtime", "mingw-w64-libraries/winpthreads/"},
    };
    for (const auto& library : kLibraries) {
        const Notice* notice = FindNotice(notices, library.title);
        ASSERT_NE(notice, nullptr) << "no section for " << library.title;
        EXPECT_NE(notice->text.find(library.licenceWords), std::string::npos) << library.title;
        EXPECT_FALSE(notice->files.empty()) << library.title;
        for (const std::string& name : notice->files) {
            EXPECT_TRUE(std::filesystem::is_regular_file(Unpacked() / kBin / name))
                << library.title << " names " << name << ", which the package does not hold";
        }
    }
}

// The notices follow the link: a file that carries a library's text (its log paths, its
// messages, its copyright line) is named in that library's section, and only such a file.
TEST(Package, NoticesNameEachFileThatCarriesALibrarysCode) {
    const std::map<std::string, Notice> notices = ReadNotices();
    const struct {
        const char* title;
        const char* marker;
    } kMarkers[] = {
        {"Protocol Buffers", "google/protobuf/"},
        {"GCC runtime libraries: libstdc++", "basic_string::"},
        {"mingw-w64 runtime", "Mingw-w64 runtime failure"},
        {"zlib", "Copyright 1995-"},
    };
    for (const ProgramFile& file : kProgramFiles) {
        const std::vector<std::uint8_t> bytes = ReadBytes(Unpacked() / kBin / file.name);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const auto& library : kMarkers) {
            const bool carries = text.find(library.marker) != std::string_view::npos;
            const Notice* notice = FindNotice(notices, library.title);
            const bool named = notice != nullptr && notice->files.contains(file.name);
            EXPECT_EQ(carries, named) << file.name << (carries ? " carries " : " does not carry ")
                                      << library.title << "'s code, but NOTICES.txt "
                                      << (named ? "names it there" : "does not name it there");
        }
    }
}

}  // namespace
}  // namespace vorelix::tests::package
