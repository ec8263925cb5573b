// The menu model's building blocks: the frame's updates, the shortcut rows, the action groups
// and the small text rules.

#include "dev/kit/editor_menu_model.h"

#include <stdexcept>

namespace vorelix::dev {
namespace {

// The slot index is appended straight to this name, so the fourth button of group 1 writes to
// "ActionLabel11".
constexpr std::string_view kMenuActionLabelElement = "ActionLabel";

}  // namespace

// Updates are appended and never merged, so setting an element twice leaves both entries in the
// list, in push order.
void EditorMenuFrame::SetText(std::string_view element, std::string text) {
    updates.push_back({std::string(element), {}, std::move(text), false});
}

void EditorMenuFrame::SetClass(std::string_view element, std::string_view className, bool on) {
    updates.push_back({std::string(element), std::string(className), {}, on});
}

const EditorMenuUpdate* EditorMenuFrame::Find(std::string_view element,
                                              std::string_view className) const {
    // Searching from the back makes the latest push win. The pointer returned leads into
    // `updates`, so a later SetText or SetClass may invalidate it.
    for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
        if (it->element == element && it->className == className) {
            return &*it;
        }
    }
    return nullptr;
}

void ShortcutList::Add(std::string actionText, std::string_view binding, bool crouch) {
    // A view without a keyName callback is treated as if the key were unbound.
    std::string label = view_->keyName ? view_->keyName(binding, crouch) : std::string();
    if (label.empty()) {
        if (crouch) {
            return;
        }
        label = MenuText(*view_, kMenuUnboundText);
    }
    pairs_.emplace_back(std::move(actionText), std::move(label));
}

void EditorActionGroup::Add(std::string text, MenuBinding binding) {
    std::size_t& slot = counters_.at(group_);
    // Checked before anything is written, so a refused button changes neither the counter nor the
    // frame. Without it, group 0's ninth button would get index 8, which is group 1's first slot.
    if (slot >= kMenuGroupCapacity) {
        throw std::length_error(std::string(kMenuGroupFullText));
    }
    // Group 1 with three slots taken gives 1 * 8 + 3 = 11. The highest index is 15, the last of
    // the 16 action bindings. Skipped slots count as taken.
    const std::size_t index = group_ * kMenuGroupCapacity + slot;
    ++slot;
    frame_->SetText(std::string(kMenuActionLabelElement) + std::to_string(index), std::move(text));
    frame_->bindings.actionBindings.at(index) = std::move(binding);
}

void EditorActionGroup::AddAction(std::string text, EditorActionKind kind,
                                  std::vector<std::string> arguments, std::string argument,
                                  std::string disabledReason, bool requiresConfirmation) {
    MenuBinding binding;
    binding.type = static_cast<std::uint8_t>(MenuBindingType::kAction);
    binding.action.kind = static_cast<std::uint8_t>(kind);
    binding.action.arguments = std::move(arguments);
    binding.argument = std::move(argument);
    binding.disabledReason = std::move(disabledReason);
    binding.requiresConfirmation = requiresConfirmation;
    // The key is looked up from the finished action, so this must come before the binding is moved
    // into Add.
    const std::string key = view_->actionKey ? view_->actionKey(binding.action) : std::string();
    Add(AppendKeyHint(std::move(text), key), std::move(binding));
}

void EditorActionGroup::AddBinding(std::string text, MenuBindingType type, std::string argument,
                                   std::string disabledReason, bool requiresConfirmation) {
    MenuBinding binding;
    binding.type = static_cast<std::uint8_t>(type);
    binding.argument = std::move(argument);
    binding.disabledReason = std::move(disabledReason);
    binding.requiresConfirmation = requiresConfirmation;
    Add(std::move(text), std::move(binding));
}

std::string MenuText(const EditorMenuView& view, const EditorText& text) {
    if (!view.texts) {
        return std::string(text.fallback);
    }
    return view.texts(text, {});
}

std::string MenuFormat(const EditorMenuView& view, const EditorText& text,
                       std::initializer_list<std::string_view> arguments) {
    // The span only borrows the caller's argument list, which lives until the call ends.
    const std::span<const std::string_view> values(arguments.begin(), arguments.size());
    if (!view.texts) {
        return FormatEditorFallback(text.fallback, values);
    }
    return view.texts(text, values);
}

std::string AppendKeyHint(std::string text, std::string_view keyLabel) {
    if (keyLabel.empty()) {
        return text;
    }
    text += " [";
    text += keyLabel;
    text += ']';
    return text;
}

std::string FormatMicroUnits(std::int32_t value) {
    // Widened first because the lowest 32-bit value has no positive counterpart: -2147483648 gives
    // "-2147.483648".
    const std::int64_t wide = value;
    const std::int64_t magnitude = wide < 0 ? -wide : wide;
    std::string fraction = std::to_string(magnitude % 1000000);
    // The remainder has one to six digits, so the count of zeros cannot go below zero: 1500
    // becomes "001500".
    fraction.insert(0, 6 - fraction.size(), '0');
    // The sign is written separately because a whole part of 0 would lose it: -250000 gives
    // "-0.250000".
    return std::string(wide < 0 ? "-" : "") + std::to_string(magnitude / 1000000) + "." + fraction;
}

}  // namespace vorelix::dev
