#pragma once
// Either a value or the reason it could not be made; never both, never neither.

#include <utility>
#include <variant>

#include "hookkit/hook_error.h"

namespace vorelix::hookkit {

template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    // `error` must not be HookError::kOk: a failure always says what failed.
    Result(HookError error) : state_(error == HookError::kOk ? HookError::kNotInstalled : error) {}

    bool HasValue() const noexcept { return std::holds_alternative<T>(state_); }
    explicit operator bool() const noexcept { return HasValue(); }

    // Only when HasValue().
    T& Value() & { return std::get<T>(state_); }
    const T& Value() const& { return std::get<T>(state_); }
    T TakeValue() && { return std::move(std::get<T>(state_)); }

    // HookError::kOk when a value is held.
    HookError Error() const noexcept {
        const auto* error = std::get_if<HookError>(&state_);
        return error == nullptr ? HookError::kOk : *error;
    }

  private:
    std::variant<T, HookError> state_;
};

}  // namespace vorelix::hookkit
