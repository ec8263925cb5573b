/*
 * Turns one page value and a read-only snapshot into a menu page, and reads a lineup row's id back
 * into its index. The builder clears the output, then either hands the page to the shared loadout
 * builder or lets a PageWriter append the rows; the empty-page check and the default footer come
 * afterwards and hold for both paths. An exception while rows are added travels to the builder's
 * one catch block, which empties the page again, so no half-built page is left behind by it.
 */
#include "nades/core/nades_menu_page.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>

#include "i18n/localizer.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kNoItems = "Nades menu page has no items.";
constexpr std::string_view kAllocationFailed = "Nades menu allocation failed.";
constexpr std::string_view kItemIdPrefix = "item:";

// Serves one build: it holds references to the context and the page, so both must outlive it. Its
// methods append rows without clearing, and MultiItem tests whether the list is still empty, so
// the page must come in cleared.
class PageWriter {
  public:
    PageWriter(const NadesMenuContext& context, i18n::Localizer* localizer, ui::MenuPage& page)
        : context_(context), localizer_(localizer), page_(page) {}

    std::string Text(std::string_view key, std::string_view fallback) const {
        return TranslateOrFallback(localizer_, context_.locale, key, fallback);
    }
    std::string Format(std::string_view key, std::span<const std::string_view> args,
                       std::string_view fallback) const {
        std::string text = FormatLocalized(localizer_, context_.locale, key, args, fallback);
        if (text.empty() && !fallback.empty()) {
            // FormatLocalized comes back empty here only when memory runs out or the text
            // would pass its bound; either way the page cannot be built.
            throw std::bad_alloc();
        }
        return text;
    }
    std::string Current(std::string_view label) const {
        // The label is both argument and fallback: without a translation the row keeps its plain
        // name and just lacks the mark.
        const std::array<std::string_view, 1> args = {label};
        return Format("common.menu.currentSuffix", args, label);
    }
    void Add(std::string_view id, std::string label, bool enabled) {
        page_.items.push_back(ui::MenuItem{std::string(id), std::move(label), enabled});
    }
    // The shared helpers take a localizer by reference: without one, an empty one gives their
    // English fallbacks.
    i18n::Localizer& Shared() {
        if (localizer_ != nullptr) {
            return *localizer_;
        }
        // Made on first need and then kept, so a reference handed out earlier stays valid for the
        // writer's life.
        if (!empty_) {
            empty_.emplace();
        }
        return *empty_;
    }

    void Main() {
        page_.title = Text("nades.menu.main.title", "Nades Control");
        Add("reload", Text("nades.menu.reload", "Reload current map"), context_.active);
        Add("page:maps", Text("nades.menu.switchMap", "Switch map"), true);
        Add("page:modules", Text("nades.menu.switchModule", "Switch module"), true);
        Add("page:loadout", Text("common.playerLoadout.title", "Player weapons"), true);
        Add("stop", Text("nades.menu.stopCurrent", "Stop current training"), context_.active);
    }

    void Modules() {
        page_.title = Text("training.menu.switch.title", "Switch module");
        Add("current_module",
            Current(training::TrainingModuleTitle("Nades", context_.locale, Shared(), {})), false);
        training::AppendBackMenuItem(page_, Shared(), context_.locale);
    }

    void Maps() {
        page_.title = Text("nades.menu.maps.title", "Nades Maps");
        for (const NadesMapRow& row : context_.maps) {
            // Only the mark ignores ASCII case; the id below keeps the row's own spelling. The
            // current map stays selectable.
            const bool current = EqualsIgnoreAsciiCase(row.mapName, context_.currentMap);
            Add(std::string("map:").append(row.mapName),
                current ? Current(row.displayName) : std::string(row.displayName), true);
        }
        training::AppendBackMenuItem(page_, Shared(), context_.locale);
    }

    void MultiItem() {
        const std::uint64_t n = context_.choices.size();
        const std::string count = std::to_string(n);
        if (!context_.choiceTitle.empty()) {
            // The escapes are the UTF-8 bytes of a middle dot: the title "Window" with 5 choices
            // gives "Window · 5". The space behind them also ends the escape, since a hex digit
            // there would be read as part of it.
            page_.title.assign(context_.choiceTitle).append(" \xC2\xB7 ").append(count);
        } else {
            const std::array<std::string_view, 1> args = {count};
            page_.title = Format("nades.menu.multiItem.title", args, "Choose Lineup");
        }
        const std::uint64_t pages = ComputeMenuPageCount(n);
        // The page count is at least 1, even for an empty list, so the subtraction cannot wrap. A
        // stored page past the end shows the last one.
        const std::uint64_t shown = std::min(context_.pageIndex, pages - 1);
        std::uint64_t first = 0;
        std::uint64_t rows = n;
        // A single page takes up to 64 rows and has no navigation. From 65 on, 62 rows a page
        // leave space for the previous and next rows within the same limit. With 130 choices there
        // are 3 pages, and the last starts at 124 with min(62, 6) = 6 rows.
        if (pages > 1) {
            first = shown * kNadesLineupsPerPage;
            rows = std::min(kNadesLineupsPerPage, n - first);
        }
        for (std::uint64_t i = first; i < first + rows; ++i) {
            const NadesMenuChoice& choice = context_.choices[i];
            // Numbered through the whole list, not per page: the second page starts at 63.
            const std::string number = std::to_string(i + 1);
            const std::array<std::string_view, 2> args = {number, choice.label};
            Add(choice.id, Format("nades.menu.multiItem.option", args, "{0}. {1}"), true);
        }
        // Reached with no rows only when there are no choices. The disabled row keeps the builder
        // from reporting an empty page as a failure.
        if (page_.items.empty()) {
            Add("empty", Text("nades.status.dataNotReady", "not ready"), false);
        }
        if (pages > 1) {
            if (shown > 0) {
                Add("lineups:previous", Text("nades.menu.multiItem.previousPage", "Previous page"),
                    true);
            }
            if (shown + 1 < pages) {
                Add("lineups:next", Text("nades.menu.multiItem.nextPage", "Next page"), true);
            }
            // Page indexes count from 0, the shown numbers from 1.
            const std::string page_number = std::to_string(shown + 1);
            const std::string page_count = std::to_string(pages);
            const std::array<std::string_view, 2> args = {page_number, page_count};
            page_.footer = Format("nades.menu.multiItem.pageFooter", args,
                                  "Page {0}/{1} \xC2\xB7 Move: F/R | Use: E | Close: TAB");
        }
    }

  private:
    const NadesMenuContext& context_;
    i18n::Localizer* localizer_;
    ui::MenuPage& page_;
    std::optional<i18n::Localizer> empty_;
};

void ClearPage(ui::MenuPage& page) noexcept {
    page.title.clear();
    page.items.clear();
    page.footer.clear();
}

// Sets `error` to `text` when it can; an error that cannot be stored stays empty.
void SetError(std::string& error, std::string_view text) noexcept {
    // The assignment may allocate, and an exception leaving a noexcept function would end the
    // program.
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

// An empty result sends the builder on to the PageWriter pages; values outside the enum also end
// there, match none of them and leave the page without items.
std::optional<training::PlayerLoadoutMenuPage> LoadoutPageOf(NadesMenuPage which) noexcept {
    switch (which) {
        case NadesMenuPage::Loadout:
            return training::PlayerLoadoutMenuPage::kOverview;
        case NadesMenuPage::LoadoutPrimary:
            return training::PlayerLoadoutMenuPage::kPrimary;
        case NadesMenuPage::LoadoutSecondary:
            return training::PlayerLoadoutMenuPage::kSecondary;
        case NadesMenuPage::LoadoutKnife:
            return training::PlayerLoadoutMenuPage::kKnife;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool BuildNadesMenuPage(NadesMenuPage which, const NadesMenuContext& context,
                        i18n::Localizer* localizer, ui::MenuPage& page,
                        std::string& error) noexcept {
    ClearPage(page);
    error.clear();
    try {
        PageWriter writer(context, localizer, page);
        if (const auto loadout = LoadoutPageOf(which)) {
            // Stands in for a null loadoutMenu, because the shared builder takes the state by
            // reference.
            const training::PlayerLoadoutMenuState empty_state;
            // On false the error text is the shared builder's own and the page is not cleared
            // again, so callers must go by the return value.
            if (!training::BuildPlayerLoadoutMenu(
                    *loadout, context.loadoutMenu != nullptr ? *context.loadoutMenu : empty_state,
                    context.locale, writer.Shared(), page, error)) {
                return false;
            }
        } else if (which == NadesMenuPage::Main) {
            writer.Main();
        } else if (which == NadesMenuPage::Modules) {
            writer.Modules();
        } else if (which == NadesMenuPage::Maps) {
            writer.Maps();
        } else if (which == NadesMenuPage::MultiItem) {
            writer.MultiItem();
        }
        if (page.items.empty()) {
            SetError(error, kNoItems);
            return false;
        }
        // A footer already set stays, such as the page counter of a long lineup list.
        if (page.footer.empty()) {
            page.footer.assign(training::kTrainingMenuFooter);
        }
        return true;
    } catch (...) {
        ClearPage(page);
        SetError(error, kAllocationFailed);
        return false;
    }
}

bool ParseItemSelectionId(std::string_view id, std::uint64_t bound, std::uint64_t& index) noexcept {
    // The size test refuses the bare prefix, which would otherwise pass the digit loop without a
    // digit and come out as index 0.
    if (id.size() <= kItemIdPrefix.size() || !id.starts_with(kItemIdPrefix)) {
        return false;
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : id.substr(kItemIdPrefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned arithmetic wraps silently. The
        // largest accepted value is 18446744073709551615: after 1844674407370955161 a final 5
        // still fits, while for a 6 the limit drops to 1844674407370955160 and the id is refused.
        if (value > (kMax - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // A bound of 0 refuses every index, so an empty list accepts no id.
    if (value >= bound) {
        return false;
    }
    index = value;
    return true;
}

}  // namespace vorelix::nades
