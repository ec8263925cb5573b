#pragma once
// A menu page drawn as the centre panel shows it and compared with its golden file
// (golden_file.h: VORELIX_UPDATE_GOLDEN=1 writes the file instead).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ui/hud_html.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"

namespace vorelix::testing {

// The cursor on the row `cursor_id` names, or on the first enabled row when it names none (row 0
// when no row is enabled); a `cursor_id` no row has fails the test.
inline void ExpectMenuPageGolden(const std::filesystem::path& file, const ui::MenuPage& page,
                                 std::string_view cursor_id = {}) {
    SCOPED_TRACE(file.filename().string());
    std::uint64_t cursor = 0;
    while (cursor < page.items.size() &&
           (cursor_id.empty() ? !page.items[cursor].enabled : page.items[cursor].id != cursor_id)) {
        ++cursor;
    }
    if (cursor == page.items.size()) {
        if (!cursor_id.empty()) {
            ADD_FAILURE() << "no row " << cursor_id;
            return;
        }
        cursor = 0;
    }
    std::string html;
    bool marquee = false;
    std::string error;
    if (!ui::HudHtml::BuildPanel(page, cursor, 0, html, marquee, error)) {
        ADD_FAILURE() << error;
        return;
    }
    html.push_back('\n');
    ExpectGoldenFile(file, html);
}

}  // namespace vorelix::testing
