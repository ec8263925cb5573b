#pragma once
// The system's JSON tree reader.
//
// `JsonValue::Parse` is a strict, single-pass reader of one JSON text into an owned tree. It
// accepts exactly the JSON grammar (white space is space, TAB, LF and CR only; a leading UTF-8
// byte order mark is skipped) and refuses, with one English sentence:
//   - unicode escapes of surrogates (D800-DFFF); raw UTF-8 is copied unvalidated;
//   - numbers that overflow a double or that round a non-zero value to zero;
//   - arrays and objects nested deeper than `kMaxJsonDepth` levels ("JSON nesting is too deep."),
//     so that no input can exhaust the caller's stack;
//   - any byte after the value other than white space.
// Object members keep document order, and a repeated key yields a second member.
//
// The text is borrowed for the call only; the tree owns copies of every decoded string. A parsed
// tree keeps its lists and long texts in one arena that it owns (json_shared_arena.h), so that
// dropping it frees a few chunks rather than a block per list and per text; to its users it is an
// ordinary value: a subtree moved or copied out of it stays valid after the tree is gone, and it
// may be changed, grown and moved to another thread like a value built by hand. Parsing has no
// shared state: any thread may parse its own text. Nothing throws out of `Parse` (memory
// exhaustion becomes "JSON parser allocation failed.") and nothing is logged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_list.h"
#include "json/json_text.h"

namespace vorelix::json {

// The deepest nesting of arrays and objects that `JsonValue::Parse` accepts; the outermost
// array or object is level 1.
inline constexpr std::size_t kMaxJsonDepth = 256;

enum class JsonType : std::uint8_t {
    Null = 0,
    Boolean = 1,
    Number = 2,
    String = 3,
    Array = 4,
    Object = 5,
};

struct JsonMember;

// A tagged value. Only the fields of its `type` are meaningful; the others stay empty or zero.
// A value owns its children by value, so moving it moves the whole subtree.
struct JsonValue {
    JsonType type = JsonType::Null;
    bool boolean = false;
    double number = 0.0;  // always finite; integers too are held as doubles
    JsonText text;        // decoded bytes, may hold NUL bytes
    JsonList<JsonValue> items;
    JsonList<JsonMember> members;

    // Resets `out` to Null and clears `error`, then parses all of `text` as one JSON value.
    // False with `error` set on the first fault; `out` is then Null.
    static bool Parse(std::string_view text, JsonValue& out, std::string& error);

    // A Number that is a whole value in [-2^63, 2^63); negative zero gives 0.
    std::optional<std::int64_t> AsInteger() const noexcept;
    // The text of a String; empty for every other type. Valid while this value lives unchanged.
    std::optional<std::string_view> AsString() const noexcept;
    // The value of the first member, in document order, whose key equals `key` byte for byte;
    // null when there is none or this is not an Object.
    const JsonValue* FindMember(std::string_view key) const noexcept;
    // As `FindMember`; when that finds nothing, the first member whose key equals `key` with ASCII
    // letters compared case-insensitively.
    const JsonValue* FindMemberAnyCase(std::string_view key) const noexcept;
};

struct JsonMember {
    JsonText key;  // decoded
    JsonValue value;
};

// True for an empty text and for one made only of space, TAB, LF, VT, FF and CR.
bool IsBlankText(std::string_view text) noexcept;

}  // namespace vorelix::json
