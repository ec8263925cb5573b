#pragma once
// Status: why an operation failed, as a value that travels inside a layer. A kind, the sentence
// made where it failed, and what it concerns (a file, a line, a field, an address, a code given
// by the component below); callers on the way up add their context. At a service's boundary it
// becomes the one sentence that service promises (`Message()`, or the boundary's own fixed
// sentence), while the whole of it (`Describe()`) stays for tests and diagnostics.
//
// Default-constructed it is success. Value type; no operation throws: a text that cannot be
// stored (out of memory) is left shorter, the kind and numbers are always kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorelix::runtime {

enum class StatusKind : std::uint8_t {
    kOk = 0,
    // The caller passed something the operation refuses.
    kInvalidArgument,
    // Something the operation needs is not there: a module, interface, library, file, export.
    kUnavailable,
    // Memory or a file could not be read.
    kUnreadable,
    // Content that is there does not have the form it must have.
    kMalformed,
    // A component below (the hooking kit, the native runtime) refused; `Code()` is its number.
    kRefused,
    // An exception or an exhausted resource.
    kInternal,
};

// The kind's name as Describe() prints it ("ok", "invalid-argument", ...).
std::string_view StatusKindName(StatusKind kind) noexcept;

class Status {
  public:
    Status() noexcept = default;
    // `kind` kOk makes kInternal: a failure always says it failed.
    Status(StatusKind kind, std::string_view message) noexcept;

    bool IsOk() const noexcept { return kind_ == StatusKind::kOk; }
    explicit operator bool() const noexcept { return IsOk(); }
    StatusKind Kind() const noexcept { return kind_; }

    // The sentence made where it failed; empty on success.
    const std::string& Message() const noexcept { return message_; }
    // What it concerns; empty or none when not known.
    const std::string& File() const noexcept { return file_; }
    std::optional<std::uint32_t> Line() const noexcept { return line_; }
    // Dotted from the outermost field in ("origin.x", "lineups[3].name").
    const std::string& Field() const noexcept { return field_; }
    std::optional<std::uintptr_t> Address() const noexcept { return address_; }
    std::optional<std::int64_t> Code() const noexcept { return code_; }
    // Outermost first, joined by ": ".
    const std::string& Context() const noexcept { return context_; }

    // What it concerns, set where it is known. Each returns *this; on success they do nothing.
    Status& InFile(std::string_view file) noexcept;
    Status& AtLine(std::uint32_t line) noexcept;
    // Puts `field` in front of the field known so far: InField("x") then InField("origin")
    // concern "origin.x"; a name starting with '[' joins without a dot.
    Status& InField(std::string_view field) noexcept;
    Status& AtAddress(const void* address) noexcept;
    Status& AtAddress(std::uintptr_t address) noexcept;
    Status& WithCode(std::int64_t code) noexcept;
    // Puts `context` (what the caller was doing) in front of the context known so far.
    Status& AddContext(std::string_view context) noexcept;

    // "<context>: <file>, line <n>, field <f>, address 0x<hex>, code <n>: <message>", each part
    // only when known; empty on success.
    std::string Describe() const noexcept;

  private:
    StatusKind kind_ = StatusKind::kOk;
    std::string message_;
    std::string file_;
    std::string field_;
    std::string context_;
    std::optional<std::uint32_t> line_;
    std::optional<std::uintptr_t> address_;
    std::optional<std::int64_t> code_;
};

}  // namespace vorelix::runtime
