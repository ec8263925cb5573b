#pragma once
// Either a value or the reason it could not be made; never both, never neither. The reason is
// the error kind and the address it concerns: the instruction that could not be moved, or else
// the target the operation was given (0 when there was none).

#include <cstdint>
#include <utility>
#include <variant>

#include "hookkit/hook_error.h"

namespace vorelix::hookkit {

struct Failure {
    HookError kind = HookError::kNotInstalled;
    std::uintptr_t address = 0;
};

template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    // `error` must not be HookError::kOk: a failure always says what failed.
    Result(HookError error) : Result(Failure{error, 0}) {}
    Result(Failure failure)
        : state_(failure.kind == HookError::kOk ? Failure{HookError::kNotInstalled, failure.address}
                                                : failure) {}

    bool HasValue() const noexcept { return std::holds_alternative<T>(state_); }
    explicit operator bool() const noexcept { return HasValue(); }

    // Only when HasValue().
    T& Value() & { return std::get<T>(state_); }
    const T& Value() const& { return std::get<T>(state_); }
    T TakeValue() && { return std::move(std::get<T>(state_)); }

    // HookError::kOk when a value is held.
    HookError Error() const noexcept {
        const auto* failure = std::get_if<Failure>(&state_);
        return failure == nullptr ? HookError::kOk : failure->kind;
    }
    // The address the failure concerns; 0 when a value is held or none was known.
    std::uintptr_t ErrorAddress() const noexcept {
        const auto* failure = std::get_if<Failure>(&state_);
        return failure == nullptr ? 0 : failure->address;
    }

  private:
    std::variant<T, Failure> state_;
};

}  // namespace vorelix::hookkit
