#pragma once
// Chat colour tags: the square-bracket names that localized texts may carry ("[green]", "[/]",
// ...) turned into the game's one-byte chat colour controls. Pure; any thread.

#include <array>
#include <string>
#include <string_view>

namespace vorelix::ui {

// One row of the table: the tag as written and the byte it becomes.
struct ChatColorTag {
    std::string_view tag;
    char byte;
};
// The 23 tags: the left column of the table, then the right one. Longer names that contain a
// shorter one ("[lightyellow]" and "[yellow]") are safe because each tag is matched whole,
// brackets included.
extern const std::array<ChatColorTag, 23> kChatColorTags;

// Every tag of the fixed 23-row table replaced by its control byte (exact, case-sensitive
// bytes), as replacing each row's tag in the table's order, left to right and resuming after
// the inserted byte, would: one pass gives the same text, since tags never overlap and a
// control byte never completes one. A text that begins with '[' gets one leading space first,
// so the game never reads its first byte as a colour of its own. Throws only std::bad_alloc.
std::string FormatChatColorTags(std::string_view text);

}  // namespace vorelix::ui
