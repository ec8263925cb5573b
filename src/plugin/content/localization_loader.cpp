/*
 * Fills the localizer from the packed bundles, all or nothing. LoadLocalizationBundles resets it,
 * sets the default locale and lets LoadRows store the rows one by one; a false return and an
 * exception both lead to the second reset, while error keeps the reason.
 */
#include "plugin/content/localization_loader.h"

#include "content/content_key.h"
#include "i18n/normalize_locale.h"
#include "runtime/assign_error.h"

namespace vorelix::plugin {
namespace {

bool LoadRows(const content::PackedContentStore& store, i18n::Localizer& localizer,
              std::string& error) {
    for (const LocalizationBundleRow& row : kLocalizationBundles) {
        const std::uint64_t key = content::ContentKeyOfNormalisedPath(row.path);
        // A closed store is not read: the empty lease only stands in until the check below, which
        // tests IsOpen first and so reports a missing locale.
        content::ContentLease lease =
            store.IsOpen() ? store.ReadEntry(key) : content::ContentLease();
        if (!store.IsOpen() || lease.Status() == content::ContentPackStatus::kEntryMissing) {
            runtime::AssignErrorJoined(error, "ContentPack is missing localization locale ",
                                       row.locale, ".");
            return false;
        }
        if (!lease.Ok() || lease.Bytes().empty()) {
            runtime::AssignErrorJoined(error, "Localization ContentLease failed for locale ",
                                       row.locale, ": ",
                                       content::ContentPackStatusName(lease.Status()), ".");
            return false;
        }
        const bool stored = localizer.StoreBundle(row.locale, lease.Text(), error);
        // Released after StoreBundle has used the text and before the result is checked, so a
        // refused bundle takes the same path.
        lease.Release();
        if (!stored) {
            return false;
        }
    }
    if (!localizer.GetStats().defaultLocaleLoaded) {
        runtime::AssignError(error, "Localization fallback locale did not become ready.");
        return false;
    }
    return true;
}

}  // namespace

bool LoadLocalizationBundles(const content::PackedContentStore& store, i18n::Localizer& localizer,
                             std::string& error) noexcept {
    error.clear();
    try {
        localizer.Reset();
        if (const std::string locale = i18n::NormalizeLocale("en"); !locale.empty()) {
            localizer.SetDefaultLocale(locale);
        }
        if (LoadRows(store, localizer, error)) {
            return true;
        }
    } catch (...) {
        runtime::AssignError(error, "Localization loading raised an unexpected exception.");
    }
    // Has its own try, since an exception leaving this noexcept function would end the process.
    try {
        localizer.Reset();
    } catch (...) {
        // Reset only frees; nothing is left to undo.
    }
    return false;
}

}  // namespace vorelix::plugin
