// MenuService's own rules, with menus drawn by a recording presentation (no engine): what Open
// refuses, where the cursor starts and goes, what a selection does, and how every way of ending
// a menu takes it down exactly once. The HTML panel path runs on the simulated server in
// tests/unit/ui/sim/.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/thread.h"
#include "ui/menu_service.h"

namespace vorelix::ui {
namespace {

// Must not be 0, because generation 0 means that there is no map and Open then refuses.
constexpr std::uint64_t kMap = 7;

// Rows "item:0", "item:1", ... labelled "Row N", enabled as given.
MenuPage Page(std::vector<bool> enabled, std::string title = "Maps") {
    MenuPage page;
    page.title = std::move(title);
    for (std::size_t row = 0; row < enabled.size(); ++row) {
        page.items.push_back(
            {"item:" + std::to_string(row), "Row " + std::to_string(row), enabled[row]});
    }
    return page;
}

// What one successful render call received. Comparing whole records checks the order and number of
// draws along with the slot, map, cursor and title.
struct Drawn {
    std::int32_t slot;
    std::uint64_t generation;
    std::uint64_t cursor;
    std::string title;
    bool operator==(const Drawn&) const = default;
};

// Gives each test a service that is ready on the current thread with a map set, and records what
// its menus do. The presentation and handlers append to the vectors below, so a test acts on
// menus_ and then reads drawn_, closed_ and selections_.
class MenuServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The calling thread becomes the game thread, so calls from the test body are accepted and
        // those from another thread are not. No centre service is passed, which is why the tests
        // use Presented() and an HTML menu is refused.
        menus_.Prepare(nullptr, os::CurrentThreadId());
        menus_.SetMapGeneration(kMap);
    }

    // A presentation that records what it draws and closes; `failRender` makes it refuse.
    MenuOpenOptions Presented() {
        MenuOpenOptions options;
        options.presentation =
            MenuPresentation{[this](std::int32_t slot, std::uint64_t generation, MenuPage page,
                                    std::uint64_t cursor, std::string& error) {
                                 // A refused render records nothing in drawn_, so that vector
                                 // counts successful draws only. The message may be left empty on
                                 // purpose, to reach the service's own default sentence.
                                 if (failRender_) {
                                     error = renderError_;
                                     return false;
                                 }
                                 drawn_.push_back({slot, generation, cursor, page.title});
                                 return true;
                             },
                             [this](std::int32_t slot) { closed_.push_back(slot); }};
        return options;
    }

    // Builds a handler that notes the chosen row's id and then gives the fixed answer. It captures
    // the fixture, so it must not outlive the test.
    MenuSelectionHandler Answer(MenuSelectionAction action) {
        return [this, action](const MenuSelection& selection) {
            selections_.push_back(selection.itemId);
            return action;
        };
    }

    // Opens a menu that has to succeed. Callers must keep the returned handle in a variable:
    // dropping it ends the session, so an ignored result would leave the slot empty. A failure is
    // reported but does not stop the test.
    std::optional<MenuSessionHandle> Open(std::int32_t slot, MenuPage page) {
        std::string error;
        auto handle = menus_.Open(slot, std::move(page), Answer(MenuSelectionAction::Close),
                                  Presented(), error);
        EXPECT_TRUE(handle.has_value()) << error;
        return handle;
    }

    std::vector<Drawn> drawn_;
    std::vector<std::int32_t> closed_;
    std::vector<std::string> selections_;
    bool failRender_ = false;
    std::string renderError_;
    // Last: its destruction closes what is still open through the callbacks above.
    MenuService menus_;
};

// Each row breaks one rule and must yield its exact sentence, no handle, no draw and one more
// counted failure. Sizes stand one past the limit, such as a 129-byte title or 65 rows. Strings
// with an embedded NUL are built with an explicit length, since a plain literal would end at the
// NUL.
TEST_F(MenuServiceTest, OpenRefusesEachBadRequestWithItsSentenceAndLeavesTheSlotEmpty) {
    const std::string kContext =
        "Menu open requires a ready game-thread service, active map, and valid player slot.";
    const std::string kBounds =
        "Menu title, footer, or item count is outside the supported bounds.";
    const std::string kItem = "Menu item id or label is outside the supported bounds.";
    struct Case {
        const char* name;
        std::int32_t slot = 3;
        MenuPage page;
        bool handler = true;
        enum { kPresented, kNoClose, kHtml } drawing = kPresented;
        std::uint64_t map = kMap;
        std::string error;
    };
    // The changed page is a copy made here: g++ 12 at -O2 takes the move of a by-value parameter's
    // strings for a read past it (-Warray-bounds).
    auto with = [](const MenuPage& base, auto change) {
        MenuPage page = base;
        change(page);
        return page;
    };
    const Case cases[] = {
        {"presentation without close", 3, Page({true}), true, Case::kNoClose, kMap,
         "Menu presentation requires both render and close callbacks."},
        {"HTML while the centre service is not ready", 3, Page({true}), true, Case::kHtml, kMap,
         kContext},
        {"no map", 3, Page({true}), true, Case::kPresented, 0, kContext},
        {"slot 64", 64, Page({true}), true, Case::kPresented, kMap, kContext},
        {"slot -1", -1, Page({true}), true, Case::kPresented, kMap, kContext},
        {"no handler", 3, Page({true}), false, Case::kPresented, kMap,
         "Menu open requires a selection handler."},
        {"empty title", 3, Page({true}, ""), true, Case::kPresented, kMap, kBounds},
        {"129-byte title", 3, Page({true}, std::string(129, 'T')), true, Case::kPresented, kMap,
         kBounds},
        {"title with NUL", 3, Page({true}, std::string("a\0b", 3)), true, Case::kPresented, kMap,
         kBounds},
        {"257-byte footer", 3, with(Page({true}), [](MenuPage& p) { p.footer.assign(257, 'f'); }),
         true, Case::kPresented, kMap, kBounds},
        {"no rows", 3, Page({}), true, Case::kPresented, kMap, kBounds},
        {"65 rows", 3, Page(std::vector<bool>(65, true)), true, Case::kPresented, kMap, kBounds},
        {"empty id", 3, with(Page({true}), [](MenuPage& p) { p.items[0].id.clear(); }), true,
         Case::kPresented, kMap, kItem},
        {"65-byte id", 3, with(Page({true}), [](MenuPage& p) { p.items[0].id.assign(65, 'i'); }),
         true, Case::kPresented, kMap, kItem},
        {"193-byte label", 3,
         with(Page({true}), [](MenuPage& p) { p.items[0].label.assign(193, 'l'); }), true,
         Case::kPresented, kMap, kItem},
        {"label with NUL", 3,
         with(Page({true}), [](MenuPage& p) { p.items[0].label = std::string("x\0", 2); }), true,
         Case::kPresented, kMap, kItem},
        {"no enabled row", 3, Page({false, false}), true, Case::kPresented, kMap,
         "Menu requires at least one enabled item."},
    };
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        // Set again for each row, so the row with map 0 does not make the later ones fail for want
        // of a map.
        menus_.SetMapGeneration(c.map);
        MenuOpenOptions options;
        if (c.drawing != Case::kHtml)
            options = Presented();
        // The presentation is present here, because Presented() was called for every kind but
        // HTML; only then may it be dereferenced.
        if (c.drawing == Case::kNoClose)
            options.presentation->close = nullptr;
        // Stays empty for the row without a handler, which is how a missing handler is passed to
        // Open.
        MenuSelectionHandler handler;
        if (c.handler)
            handler = Answer(MenuSelectionAction::Close);
        std::string error;
        const auto handle = menus_.Open(c.slot, c.page, handler, std::move(options), error);
        EXPECT_FALSE(handle.has_value()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The expected number rises by one per row, so a refusal that was not counted, or was
        // counted twice, shows at the row that caused it.
        EXPECT_EQ(menus_.GetStats().failures, ++failures) << c.name;
    }
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);
    EXPECT_EQ(menus_.GetStats().opens, 0U);
}

// Counterpart to the refusals: every size stands exactly on its limit, so the limits are
// inclusive. 64 rows, a 128-byte title, a 256-byte footer, a 64-byte id and a 192-byte label must
// open together, while one more of each is refused above.
TEST_F(MenuServiceTest, ThePagesAtEveryLimitOpen) {
    MenuPage page = Page(std::vector<bool>(64, true), std::string(128, 'T'));
    page.footer.assign(256, 'f');
    page.items[63].id.assign(64, 'i');
    page.items[63].label.assign(192, 'l');
    const auto handle = Open(5, page);
    EXPECT_TRUE(menus_.IsOpen(5));
    EXPECT_EQ(drawn_, (std::vector<Drawn>{{5, kMap, 0, std::string(128, 'T')}}));
}

// The id is tried first, then the index, then the first enabled row, and a disabled or unknown
// choice passes to the next. With rows {off, on, off}, id item:0 and index 2 are both disabled, so
// the cursor lands on 1. An index past the end must fall through as well and not be used to read a
// row.
TEST_F(MenuServiceTest, TheCursorStartsOnTheNamedRowElseTheIndexedRowElseTheFirstEnabledRow) {
    struct Case {
        const char* name;
        std::vector<bool> enabled;
        std::string itemId;
        std::optional<std::uint64_t> index;
        std::uint64_t cursor;
    };
    const Case cases[] = {
        {"nothing named", {false, true, true}, "", std::nullopt, 1},
        {"the named row", {true, true, true}, "item:2", 0, 2},
        {"a disabled named row falls to the index", {true, false, true}, "item:1", 2, 2},
        {"a disabled index falls to the first enabled", {false, true, false}, "item:0", 2, 1},
        {"an unknown id falls to the index", {true, true}, "item:9", 1, 1},
        {"an index past the rows falls to the first enabled", {false, true}, "", 2, 1},
    };
    for (const Case& c : cases) {
        // Cleared so that the size check below sees this case's draw alone. The previous case's
        // handle has gone out of scope by now, so its session has ended before slot 0 is opened
        // again.
        drawn_.clear();
        MenuOpenOptions options = Presented();
        options.selectedItemId = c.itemId;
        options.selectedIndex = c.index;
        std::string error;
        const auto handle = menus_.Open(0, Page(c.enabled), Answer(MenuSelectionAction::Close),
                                        std::move(options), error);
        ASSERT_TRUE(handle.has_value()) << c.name << ": " << error;
        ASSERT_EQ(drawn_.size(), 1U) << c.name;
        EXPECT_EQ(drawn_[0].cursor, c.cursor) << c.name;
    }
}

// Only the sign of the direction counts: -5 and 9 each move one enabled row. The enabled rows are
// 0, 2 and 4, so four steps forward from 0 give 2, 4, 0, 2; two back give 0 and then 4 by
// wrapping; -5 gives 2 and 9 gives 4.
TEST_F(MenuServiceTest, NavigationSkipsDisabledRowsAndWrapsBothWays) {
    const auto handle = Open(2, Page({true, false, true, false, true, false}));
    std::string error;
    std::vector<std::uint64_t> cursors;
    for (std::int32_t direction : {1, 1, 1, 1, -1, -1, -5, 9}) {
        ASSERT_TRUE(menus_.Navigate(2, direction, error)) << error;
        cursors.push_back(drawn_.back().cursor);
    }
    EXPECT_EQ(cursors, (std::vector<std::uint64_t>{2, 4, 0, 2, 0, 4, 2, 4}));
    EXPECT_EQ(menus_.GetStats().navigations, 8U);

    // A lone enabled row comes back to itself; a zero step and an empty slot are refused.
    const auto lone = Open(3, Page({false, true, false}));
    ASSERT_TRUE(menus_.Navigate(3, -1, error)) << error;
    EXPECT_EQ(drawn_.back().cursor, 1U);
    // Three ways to be refused with the same sentence: a zero step on an open menu, a valid slot
    // with no menu, and a slot number past the table.
    for (auto [slot, direction] : {std::pair{3, 0}, std::pair{4, 1}, std::pair{64, 1}}) {
        EXPECT_FALSE(menus_.Navigate(slot, direction, error));
        EXPECT_EQ(error,
                  "Menu navigation requires an open game-thread session and non-zero direction.");
    }
}

TEST_F(MenuServiceTest, SelectionHandsTheHandlerItsRowAndItsAnswerClosesOrRedrawsTheMenu) {
    std::vector<MenuSelection> seen;
    auto answer = [&](MenuSelectionAction action) {
        return [&seen, action](const MenuSelection& selection) {
            seen.push_back(selection);
            return action;
        };
    };
    std::string error;
    MenuOpenOptions options = Presented();
    // Starts on row 1, so the checks on index and item id below cannot pass by accident with a
    // default of 0.
    options.selectedIndex = 1;
    auto keep = menus_.Open(4, Page({true, true}), answer(MenuSelectionAction::KeepOpen),
                            std::move(options), error);
    ASSERT_TRUE(keep.has_value()) << error;
    ASSERT_TRUE(menus_.Select(4, error)) << error;
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].slot, 4);
    EXPECT_EQ(seen[0].generation, kMap);
    EXPECT_EQ(seen[0].index, 1U);
    EXPECT_EQ(seen[0].itemId, "item:1");
    EXPECT_TRUE(menus_.IsOpen(4));
    // One draw from Open and one from Select, because KeepOpen renders the menu again.
    EXPECT_EQ(drawn_.size(), 2U);  // drawn again

    // Any answer but Close keeps the menu.
    auto odd = menus_.Open(6, Page({true}), answer(static_cast<MenuSelectionAction>(9)),
                           Presented(), error);
    ASSERT_TRUE(menus_.Select(6, error)) << error;
    EXPECT_TRUE(menus_.IsOpen(6));

    auto close =
        menus_.Open(5, Page({true}), answer(MenuSelectionAction::Close), Presented(), error);
    ASSERT_TRUE(menus_.Select(5, error)) << error;
    EXPECT_FALSE(menus_.IsOpen(5));
    // Only the menu answered with Close is taken down; slots 4 and 6 are missing from the list
    // because they are still open.
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{5}));
    EXPECT_FALSE(menus_.Select(5, error));
    EXPECT_EQ(error, "Menu selection requires an open game-thread session.");
    // Slots 4, 6 and 5 each count once. The refused second selection on slot 5 does not.
    EXPECT_EQ(menus_.GetStats().selections, 3U);
}

// The handler runs inside Select and replaces the very session being selected. Once it returns,
// the service must notice that the slot holds another session and must not apply the answer to it:
// KeepOpen would otherwise draw the first menu over the second.
TEST_F(MenuServiceTest, AHandlerThatOpensAnotherMenuOnItsSlotKeepsTheNewMenu) {
    std::optional<MenuSessionHandle> next;
    std::string error;
    auto handle = menus_.Open(
        1, Page({true}, "First"),
        [&](const MenuSelection&) {
            std::string inner;
            // Stored outside the handler, because a handle local to it would end the second menu
            // as soon as the handler returned.
            next = menus_.Open(1, Page({true}, "Second"), Answer(MenuSelectionAction::Close),
                               Presented(), inner);
            EXPECT_TRUE(next.has_value()) << inner;
            return MenuSelectionAction::KeepOpen;
        },
        Presented(), error);
    ASSERT_TRUE(handle.has_value()) << error;
    ASSERT_TRUE(menus_.Select(1, error)) << error;
    // The first menu closed once when replaced; KeepOpen did not draw it over the second.
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(drawn_, (std::vector<Drawn>{{1, kMap, 0, "First"}, {1, kMap, 0, "Second"}}));
    EXPECT_TRUE(menus_.IsOpen(1));
    // A handle is tied to its session and not merely to its slot. If it closed by slot number,
    // this reset would end the second menu.
    handle.reset();  // the first menu's handle no longer reaches the slot
    EXPECT_TRUE(menus_.IsOpen(1));
}

TEST_F(MenuServiceTest, AThrowingHandlerClosesTheMenu) {
    std::string error;
    // The return type is written out because the body only throws, and it would otherwise be
    // deduced as void, which does not fit the handler type.
    auto handle = menus_.Open(
        8, Page({true}),
        [](const MenuSelection&) -> MenuSelectionAction { throw std::runtime_error("boom"); },
        Presented(), error);
    ASSERT_TRUE(handle.has_value()) << error;
    // The exception must not leave Select. It is turned into a false result and a fixed sentence,
    // the text "boom" is not passed on, and the menu is closed and counted as one failure.
    EXPECT_FALSE(menus_.Select(8, error));
    EXPECT_EQ(error, "Menu selection handler or allocation raised an exception.");
    EXPECT_FALSE(menus_.IsOpen(8));
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{8}));
    EXPECT_EQ(menus_.GetStats().failures, 1U);
}

TEST_F(MenuServiceTest, EveryWayOfEndingAMenuTakesItDownOnce) {
    // A dropped handle ends the menu at once; its presentation goes on the next Tick.
    auto dropped = Open(0, Page({true}));
    dropped.reset();
    EXPECT_FALSE(menus_.IsOpen(0));
    // The close callback must not run from the handle's destructor, so the list is still empty
    // until Tick.
    EXPECT_TRUE(closed_.empty());
    menus_.Tick();
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{0}));

    // Moving another handle into a live one ends the one it held.
    auto first = Open(1, Page({true}));
    auto second = Open(2, Page({true}));
    *first = std::move(*second);
    // The move assignment has to release the session of slot 1 before taking over that of slot 2;
    // first now keeps slot 2 open.
    EXPECT_FALSE(menus_.IsOpen(1));
    EXPECT_TRUE(menus_.IsOpen(2));

    // A new map ends the rest on the next Tick; a closed menu is not closed again.
    std::string error;
    auto closedByHand = Open(3, Page({true}));
    ASSERT_TRUE(menus_.Close(3, error)) << error;
    EXPECT_FALSE(menus_.Close(3, error));
    EXPECT_EQ(error, "Menu close requires an open game-thread session.");
    menus_.SetMapGeneration(kMap + 1);
    // The new generation makes the menu count as closed at once, although its callback only runs
    // on the next Tick.
    EXPECT_FALSE(menus_.IsOpen(2));
    menus_.Tick();
    // Slot 0 went on the first Tick and slot 3 at once through Close. The second Tick then takes
    // down 1, ended by the moved handle, and 2, ended by the map change.
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{0, 3, 1, 2}));
    menus_.Tick();
    menus_.CloseAll();
    // The extra Tick and CloseAll find nothing left, so four menus give four callbacks and four
    // counted closes.
    EXPECT_EQ(closed_.size(), 4U);
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);
    EXPECT_EQ(menus_.GetStats().closes, 4U);
}

TEST_F(MenuServiceTest, CloseAllEndsEveryMenuInSlotOrderAndResetForgetsTheService) {
    auto a = Open(9, Page({true}));
    auto b = Open(0, Page({true}));
    auto c = Open(63, Page({true}));
    menus_.CloseAll();
    // Opened as 9, 0, 63 but closed as 0, 9, 63: the walk follows slot numbers and not the order
    // of opening.
    EXPECT_EQ(closed_, (std::vector<std::int32_t>{0, 9, 63}));
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);

    auto d = Open(4, Page({true}));
    menus_.Reset();
    // Reset has to run the close callback before it forgets the session, or the drawn menu would
    // stay up with nothing left to remove it.
    EXPECT_EQ(closed_.back(), 4);
    const MenuServiceStats stats = menus_.GetStats();
    EXPECT_EQ(stats.opens, 0U);
    EXPECT_EQ(stats.mapGeneration, 0U);
    std::string error;
    // Reset also drops the map generation, so the service refuses menus until it has been set up
    // again.
    EXPECT_FALSE(
        menus_.Open(4, Page({true}), Answer(MenuSelectionAction::Close), Presented(), error));
}

TEST_F(MenuServiceTest, AFailedRenderLeavesNoMenu) {
    failRender_ = true;
    // The first message must be passed on unchanged; the second is empty, so the service must
    // supply its own sentence instead of failing silently.
    for (const std::string& callbackError : {std::string("HUD gone."), std::string()}) {
        renderError_ = callbackError;
        closed_.clear();
        std::string error;
        const auto handle =
            menus_.Open(7, Page({true}), Answer(MenuSelectionAction::Close), Presented(), error);
        EXPECT_FALSE(handle.has_value());
        EXPECT_EQ(error,
                  callbackError.empty() ? "Menu presentation rendering failed." : callbackError);
        EXPECT_FALSE(menus_.IsOpen(7));
        // Close is called even though the render refused, so a presentation's close must cope with
        // a menu that was never fully drawn.
        EXPECT_EQ(closed_, (std::vector<std::int32_t>{7}));
    }
    EXPECT_EQ(menus_.GetStats().failures, 2U);
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);

    // A failed navigation render closes a presented menu.
    failRender_ = false;
    auto handle = Open(7, Page({true, true}));
    failRender_ = true;
    renderError_ = "HUD gone.";
    std::string error;
    // Opened while rendering still worked, then made to fail on the redraw. The menu is ended
    // rather than kept, since its display may no longer match the cursor.
    EXPECT_FALSE(menus_.Navigate(7, 1, error));
    EXPECT_EQ(error, "HUD gone.");
    EXPECT_FALSE(menus_.IsOpen(7));
}

TEST_F(MenuServiceTest, CallbacksThatEndOrReplaceTheirOwnMenuAreRefusedCleanly) {
    std::string error;
    // A render that closes its own session.
    MenuOpenOptions selfClosing = Presented();
    selfClosing.presentation->render = [&](std::int32_t slot, std::uint64_t, MenuPage,
                                           std::uint64_t, std::string&) {
        // The render still returns true, so the result alone cannot tell the service that the
        // session is gone. Open must look at the slot again after the callback, or it would hand
        // out a handle to a closed session.
        menus_.CloseSession(slot);
        return true;
    };
    EXPECT_FALSE(menus_.Open(1, Page({true}), Answer(MenuSelectionAction::Close),
                             std::move(selfClosing), error));
    EXPECT_EQ(error, "Menu presentation closed or replaced its session while rendering.");
    EXPECT_FALSE(menus_.IsOpen(1));

    // A close callback may not reopen its slot while it is being closed.
    std::string reopenError;
    MenuOpenOptions reopening = Presented();
    // The nested Open runs while slot 2 is being taken down and must be refused. It writes to its
    // own error string, so the outer call's message stays separate.
    reopening.presentation->close = [&](std::int32_t slot) {
        EXPECT_FALSE(menus_.Open(slot, Page({true}), Answer(MenuSelectionAction::Close),
                                 Presented(), reopenError));
    };
    auto handle = menus_.Open(2, Page({true}), Answer(MenuSelectionAction::Close),
                              std::move(reopening), error);
    ASSERT_TRUE(handle.has_value()) << error;
    ASSERT_TRUE(menus_.Close(2, error)) << error;
    EXPECT_EQ(reopenError,
              "Menu open requires a ready game-thread service, active map, and valid player slot.");
    EXPECT_FALSE(menus_.IsOpen(2));

    // A replaced menu's close callback that ends the map stops the open, uncounted.
    MenuOpenOptions mapEnding = Presented();
    // Changes the map from within Open: the second Open on slot 3 first closes the old menu, and
    // this callback then moves the generation on, so the map that Open started with no longer
    // holds.
    mapEnding.presentation->close = [&](std::int32_t) { menus_.SetMapGeneration(kMap + 1); };
    auto old = menus_.Open(3, Page({true}), Answer(MenuSelectionAction::Close),
                           std::move(mapEnding), error);
    ASSERT_TRUE(old.has_value()) << error;
    // Read just before the call, since the earlier refusals in this test may already have raised
    // the count.
    const std::uint64_t failures = menus_.GetStats().failures;
    EXPECT_FALSE(
        menus_.Open(3, Page({true}), Answer(MenuSelectionAction::Close), Presented(), error));
    EXPECT_EQ(error, "Menu context changed while closing its previous presentation.");
    EXPECT_EQ(menus_.GetStats().failures, failures);
    EXPECT_FALSE(menus_.IsOpen(3));
}

TEST_F(MenuServiceTest, AnotherThreadIsRefusedEverythingButTheReadings) {
    auto handle = Open(0, Page({true, true}));
    std::string openError, navigateError, selectError, closeError;
    bool open = false;
    // Each call gets its own error string, so every refusal can be checked separately. The results
    // are compared only after join, which orders the other thread's writes before these reads.
    std::thread other([&] {
        menus_.Open(1, Page({true}), Answer(MenuSelectionAction::Close), Presented(), openError);
        menus_.Navigate(0, 1, navigateError);
        menus_.Select(0, selectError);
        menus_.Close(0, closeError);
        menus_.Tick();
        open = menus_.IsOpen(0);
    });
    other.join();
    EXPECT_EQ(openError,
              "Menu open requires a ready game-thread service, active map, and valid player slot.");
    EXPECT_EQ(navigateError,
              "Menu navigation requires an open game-thread session and non-zero direction.");
    EXPECT_EQ(selectError, "Menu selection requires an open game-thread session.");
    EXPECT_EQ(closeError, "Menu close requires an open game-thread session.");
    // IsOpen is answered from any thread, and true also shows that the foreign Close and Tick left
    // the menu alone.
    EXPECT_TRUE(open);
    EXPECT_TRUE(selections_.empty());
    // Only the draw from the opening is there, so neither the foreign Open nor the foreign
    // Navigate reached the presentation.
    EXPECT_EQ(drawn_.size(), 1U);
}

}  // namespace
}  // namespace vorelix::ui
