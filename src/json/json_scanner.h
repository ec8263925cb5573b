#pragma once
// A shallow reader of single members of small, flat JSON objects, straight from the raw text.
//
// The scanner never validates the text as a whole: a member is found by the first occurrence of
// its quoted key anywhere in the text (also inside a nested object, an array or a string value)
// followed by a colon, and only the value after it is read. Keys are compared byte for byte, so a
// key written with escapes is not found. Scanner white space is C-locale white space (space, TAB,
// LF, VT, FF, CR). String values are decoded by the same rule as `JsonValue::Parse`, surrogate
// escapes refused. Positions are byte indices into the text; `kNoPosition` stands for none.
//
// Stateless and reentrant; nothing is logged and nothing throws for bad input (only
// std::bad_alloc). Callers word their own messages from the results.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::json {

enum class JsonFieldState : std::uint8_t {
    Missing = 0,  // the member was not found
    Null = 1,     // its value is null
    Valid = 2,    // its value has the wanted type; the output holds it
    Invalid = 3,  // it is there, but its value has another type or form
};

class JsonScanner {
  public:
    static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

    JsonScanner() = delete;

    // True with `position` at the first byte of the member's value when the first occurrence of
    // the quoted key is followed by optional white space, a colon, optional white space and at
    // least one byte. False otherwise; a later occurrence is never tried. `position` is
    // `kNoPosition` whenever the result is false.
    static bool FindMember(std::string_view text, std::string_view key, std::size_t& position);

    // Decodes the string literal whose opening quote stands at `position`; on success `position`
    // is just past the closing quote. On failure `position` and `out` are unspecified.
    static bool ReadString(std::string_view text, std::size_t& position, std::string& out);

    // Copies the raw, undecoded text of the value at `position` (after white space) into `out`:
    // a valid string literal with its quotes, an array or object up to its balancing bracket
    // (brackets inside string literals ignored; nothing else validated), or a bare token up to
    // the first ",", "}" or white space. False for an unbalanced or unterminated value, an empty
    // token or the end of the text.
    static bool ReadRawValue(std::string_view text, std::size_t position, std::string& out);
    // The same operation under the name the desktop-link envelope reader uses.
    static bool SkipValue(std::string_view text, std::size_t position, std::string& out) {
        return ReadRawValue(text, position, out);
    }

    // True exactly when `GetOptionalString` gives Valid.
    static bool ReadStringMember(std::string_view text, std::string_view key, std::string& out);

    // Null when the value begins with the four bytes null (so nullx is Null too). `out` holds the
    // decoded text only for Valid and is empty otherwise.
    static JsonFieldState GetOptionalString(std::string_view text, std::string_view key,
                                            std::string& out);
    // Valid only for a raw token of an optional "-" and decimal digits (leading zeros allowed)
    // within the int64 range; `out` is 0 for every other state.
    static JsonFieldState GetOptionalInteger(std::string_view text, std::string_view key,
                                             std::int64_t& out);
    // Valid only for the raw tokens true and false; `out` is false for every other state.
    static JsonFieldState GetOptionalBool(std::string_view text, std::string_view key, bool& out);
};

}  // namespace vorelix::json
