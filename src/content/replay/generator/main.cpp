// vorelix_replay_generate ROWS OUTPUT: writes the official replays the table ROWS describes
// (content/replay/generator/replay_row_table.h), each as one gzip member at
// OUTPUT/<catalogue path>, for the pack tool. The build runs it; a bad row or a row that does
// not match the replay catalogues fails the build with the row's line. Exit status: 0 written,
// 1 refused, 2 wrong arguments.

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "content/replay/generator/replay_row_table.h"
#include "engine/codec/gzip_codec.h"
#include "os/file_write.h"

namespace {

constexpr std::uint64_t kMaxRowTableBytes = 1024 * 1024;

int Fail(std::string_view sentence) {
    std::cerr << "vorelix_replay_generate: " << sentence << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace vorelix;
    if (argc != 3) {
        std::cerr << "usage: vorelix_replay_generate ROWS OUTPUT\n";
        return 2;
    }
    const fs::path rowsPath = argv[1];
    const fs::path output = argv[2];
    std::string text;
    if (os::ReadRegularFile(rowsPath, kMaxRowTableBytes, text) != os::FileReadResult::kRead) {
        return Fail("the rows " + rowsPath.string() + " could not be read.");
    }
    std::vector<content::ReplayRow> rows;
    std::string error;
    if (!content::ParseReplayRowTable(text, rows, error) ||
        !content::CheckReplayRowsAgainstCatalogues(rows, error)) {
        return Fail(rowsPath.string() + " " + error);
    }
    for (const content::ReplayRow& row : rows) {
        const std::string document =
            training::BotReplayRecordingToJson(content::BuildReplayRowRecording(row), row.module);
        std::string member;
        if (!engine::GzipCodec(document).Compress(member, error)) {
            return Fail(row.name + ": " + error);
        }
        const fs::path destination = output / content::FindReplayRowEntry(row)->contentPath;
        std::error_code made;
        fs::create_directories(destination.parent_path(), made);
        if (made) {
            return Fail(destination.parent_path().string() + ": " + made.message());
        }
        if (os::WriteFileThrough(destination, member, os::FileMove::kReplace, error) !=
            os::FileWriteResult::kWritten) {
            return Fail(error);
        }
    }
    return 0;
}
