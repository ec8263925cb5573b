/*
 * Turns JSON text into a tree of JsonValue by recursive descent, in one pass with a single shared
 * read position. The first byte of a value selects its reader, and arrays and objects recurse for
 * their contents. Finished children wait on two scratch stacks, one for array elements and one for
 * object members, until their container closes and they move into the arena. The first failure
 * stores its message and false travels up through the callers unchanged. A parser serves one
 * document and is then dropped.
 */
#include "json/json_tree_parser_detail.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "json/json_arena.h"
#include "json/json_string_decoder.h"
#include "json/json_value.h"

namespace vorelix::json {
namespace {

constexpr const char* kValueMissing = "JSON value is missing.";
constexpr const char* kUnexpectedToken = "JSON value has an unexpected token.";
constexpr const char* kStringMissingOpeningQuote = "JSON string is missing an opening quote.";
constexpr const char* kNumberIncomplete = "JSON number is incomplete.";
constexpr const char* kNumberIntegerInvalid = "JSON number integer part is invalid.";
constexpr const char* kNumberFractionInvalid = "JSON number fraction is invalid.";
constexpr const char* kNumberExponentInvalid = "JSON number exponent is invalid.";
constexpr const char* kNumberUnparsable = "JSON number could not be parsed.";
constexpr const char* kArrayUnclosed = "JSON array is missing a closing bracket.";
constexpr const char* kArraySeparator = "JSON array expected ',' or ']'.";
constexpr const char* kObjectUnclosed = "JSON object is missing a closing brace.";
constexpr const char* kObjectColon = "JSON object expected ':'.";
constexpr const char* kObjectSeparator = "JSON object expected ',' or '}'.";
constexpr const char* kTrailingContent = "JSON contains trailing content.";
constexpr const char* kTooDeep = "JSON nesting is too deep.";

const char* StringErrorText(JsonStringError error) noexcept {
    switch (error) {
        case JsonStringError::None:
            break;
        case JsonStringError::MissingClosingQuote:
            return "JSON string is missing a closing quote.";
        case JsonStringError::ControlCharacter:
            return "JSON string contains a control character.";
        case JsonStringError::EscapeIncomplete:
            return "JSON string escape is incomplete.";
        case JsonStringError::EscapeInvalid:
            return "JSON string escape is invalid.";
        case JsonStringError::UnicodeIncomplete:
            return "JSON unicode escape is incomplete.";
        case JsonStringError::UnicodeNonHex:
            return "JSON unicode escape contains a non-hex digit.";
        case JsonStringError::UnicodeSurrogate:
            return "JSON unicode surrogate pairs are not supported.";
    }
    return kUnexpectedToken;  // not reached: None is no failure
}

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Exact powers of ten: with a mantissa below 2^53 one multiplication or division by these is a
// single correctly rounded operation, the same result from_chars gives.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The limit is inclusive in use: 2^53 itself is also exact in a double.
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

// Every list and long text the parser builds lands in `arena_`.
class Parser {
  public:
    // Keeps only a pointer and a reference, so the text and the arena must outlive the parser.
    Parser(std::string_view text, JsonArena& arena, JsonSharedArena* owner) noexcept
        : data_(text.data()), size_(text.size()), arena_(arena), owner_(owner) {}

    bool ParseDocument(JsonValue& out) {
        // Skips a UTF-8 byte order mark, at the start only; the size test keeps memcmp within the
        // text.
        if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) {
            pos_ = 3;
        }
        if (!ParseValue([&]() -> JsonValue& { return out; }, 0)) {
            return false;
        }
        SkipWhitespace();
        // Only white space may follow the root, so "1 2" fails here although the 1 was read. By
        // then `out` is already filled.
        if (pos_ < size_) {
            return Fail(kTrailingContent);
        }
        return true;
    }

    const char* error() const noexcept { return error_; }

  private:
    // Returns false so that a reader can fail in one statement. Callers pass that false on without
    // calling this again, so the message of the innermost reader is the one reported.
    bool Fail(const char* message) noexcept {
        error_ = message;
        return false;
    }

    // Accepts just the four JSON white space bytes; a vertical tab or form feed ends up as an
    // unexpected byte.
    void SkipWhitespace() noexcept {
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++pos_;
        }
    }

    // Parses one value into `target()`. The target may be a slot of the scratch stacks, which a
    // nested container grows, so it is looked up again only once that container is complete.
    // `depth` counts the arrays and objects that enclose the value.
    template <typename Target>
    bool ParseValue(Target target, std::size_t depth) {
        SkipWhitespace();
        if (pos_ >= size_) {
            return Fail(kValueMissing);
        }
        switch (data_[pos_]) {
            case '"': {
                // Looking the target up before reading is fine for a string, since `ParseString`
                // acquires no scratch slot and so cannot move the stacks.
                JsonValue& out = target();
                out.type = JsonType::String;
                return ParseString(out.text);
            }
            case '[': {
                // The list is built in a local, and the target gets its type and contents only
                // once the whole array has been read.
                JsonList<JsonValue> items;
                if (!ParseArray(items, depth)) {
                    return false;
                }
                JsonValue& out = target();
                out.type = JsonType::Array;
                out.items = std::move(items);
                return true;
            }
            case '{': {
                JsonList<JsonMember> members;
                if (!ParseObject(members, depth)) {
                    return false;
                }
                JsonValue& out = target();
                out.type = JsonType::Object;
                out.members = std::move(members);
                return true;
            }
            case 't':
                return ParseLiteral("true", target(), JsonType::Boolean, true);
            case 'f':
                return ParseLiteral("false", target(), JsonType::Boolean, false);
            case 'n':
                return ParseLiteral("null", target(), JsonType::Null, false);
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return ParseNumber(target());
            default:
                return Fail(kUnexpectedToken);
        }
    }

    // Checks only the bytes of the word itself. In "truex" the first four are consumed and the x
    // is refused afterwards, as trailing content or as a bad separator.
    bool ParseLiteral(std::string_view literal, JsonValue& out, JsonType type, bool value) {
        // The length test comes first so that memcmp cannot read past the end of the text.
        if (size_ - pos_ < literal.size() ||
            std::memcmp(data_ + pos_, literal.data(), literal.size()) != 0) {
            return Fail(kUnexpectedToken);
        }
        pos_ += literal.size();
        out.type = type;
        out.boolean = value;
        return true;
    }

    // Decodes into the reused scratch string, then copies into a text of exactly its size.
    bool ParseString(JsonText& out) {
        // Matters for object keys, which arrive here unchecked: {1:2} fails here, and so does
        // {"a":1,} because the brace stands where the next key should.
        if (pos_ >= size_ || data_[pos_] != '"') {
            return Fail(kStringMissingOpeningQuote);
        }
        // Most literals hold no escape: their bytes are taken from the text as they stand.
        const std::size_t first = pos_ + 1;
        const std::size_t run_end = ScanJsonPlainRun({data_, size_}, first);
        if (run_end < size_ && data_[run_end] == '"') {
            const std::string_view plain(data_ + first, run_end - first);
            pos_ = run_end + 1;
            out.AssignInArena(plain, arena_, owner_);
            return true;
        }
        // Reached for an escape, a control byte or an unclosed literal. `pos_` still stands at the
        // opening quote, so the decoder starts over and finds the exact error. It appends, so the
        // bytes of the previous string must be cleared first.
        decoded_.clear();
        const JsonStringError result = DecodeJsonString({data_, size_}, pos_, decoded_);
        if (result != JsonStringError::None) {
            return Fail(StringErrorText(result));
        }
        out.AssignInArena(decoded_, arena_, owner_);
        return true;
    }

    // Expects `pos_` at a minus sign or a digit, as `ParseValue` ensures, so the first read is
    // within the text. The grammar is checked by hand while the digits are gathered; the value is
    // then made by the cheapest exact route.
    bool ParseNumber(JsonValue& out) {
        // Local cursors: the member position would be stored back on every digit.
        const char* const start = data_ + pos_;
        const char* const end = data_ + size_;
        const char* p = start;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            if (++p == end) {
                pos_ = size_;
                return Fail(kNumberIncomplete);
            }
        }
        // Up to 19 significant digits fit the mantissa; with more it wraps unused and from_chars
        // converts the token instead.
        std::uint64_t mantissa = 0;
        std::size_t digits = 0;
        // A leading zero ends the integer part, so in "01" the 1 is left over and refused by the
        // caller. The zero is not counted in `digits`.
        if (*p == '0') {
            ++p;
        } else if (IsDigit(*p)) {
            const char* const first = p;
            while (p != end && IsDigit(*p)) {
                // Nineteen nines still fit below 2^64 (about 1.8e19); twenty digits may not.
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
            }
            digits = static_cast<std::size_t>(p - first);
        } else {
            return Fail(kNumberIntegerInvalid);
        }
        std::size_t fraction_digits = 0;
        if (p != end && *p == '.') {
            ++p;
            if (p == end || !IsDigit(*p)) {
                return Fail(kNumberFractionInvalid);
            }
            const char* const first = p;
            while (p != end && IsDigit(*p)) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
            }
            // Leading zeros of a fraction count here too; they only make the shortcut rarer.
            fraction_digits = static_cast<std::size_t>(p - first);
            // The point is dropped from the mantissa and remembered as a count: 12.50 gives
            // mantissa 1250, four digits and two fraction digits.
            digits += fraction_digits;
        }
        bool has_exponent = false;
        bool exponent_negative = false;
        std::int64_t exponent = 0;
        if (p != end && (*p == 'e' || *p == 'E')) {
            has_exponent = true;
            ++p;
            if (p != end && (*p == '+' || *p == '-')) {
                exponent_negative = *p == '-';
                ++p;
            }
            if (p == end || !IsDigit(*p)) {
                return Fail(kNumberExponentInvalid);
            }
            while (p != end && IsDigit(*p)) {
                // Saturates far beyond any exponent a double can use.
                if (exponent < 100000) {
                    // The last step starts from at most 99999, so the exponent never passes 999999
                    // and cannot overflow, however many digits follow.
                    exponent = exponent * 10 + (*p - '0');
                }
                ++p;
            }
        }
        pos_ = static_cast<std::size_t>(p - data_);

        out.type = JsonType::Number;
        // The mantissa may be used only within this limit; past it a wrapped value could even look
        // like zero.
        if (digits <= 19) {
            // Zero needs no scaling whatever the exponent, so 0e999 is accepted. The sign is kept:
            // -0 gives -0.0.
            if (mantissa == 0) {
                out.number = negative ? -0.0 : 0.0;
                return true;
            }
            if (fraction_digits == 0 && !has_exponent) {
                // A whole uint64 converts to the nearest double in one rounding.
                const double value = static_cast<double>(mantissa);
                out.number = negative ? -value : value;
                return true;
            }
            // The power of ten that the mantissa still needs: 12.5e3 has mantissa 125, one
            // fraction digit and exponent 3, so scale is 2 and the result 125 * 100 = 12500. For
            // 0.25 it is 25 / 100.
            const std::int64_t scale = (exponent_negative ? -exponent : exponent) -
                                       static_cast<std::int64_t>(fraction_digits);
            // The scale bounds are also the bounds of the table index. 10^22 is the largest power
            // of ten a double holds exactly.
            if (mantissa <= kMaxExactMantissa && scale >= -22 && scale <= 22) {
                double value = static_cast<double>(mantissa);
                value = scale < 0 ? value / kExactPowersOfTen[-scale]
                                  : value * kExactPowersOfTen[scale];
                out.number = negative ? -value : value;
                return true;
            }
        }
        double value = 0.0;
        // The token from `start` includes the minus sign, so the result is not negated again. A
        // number too large for a double, such as 1e400, fails here.
        const auto [stop, status] = std::from_chars(start, p, value);
        if (status != std::errc() || stop != p || !std::isfinite(value)) {
            // The type was set to Number above; it is taken back so that the failed value does not
            // claim to hold one.
            out.type = JsonType::Null;
            return Fail(kNumberUnparsable);
        }
        out.number = value;
        return true;
    }

    // Elements gather on the parser's scratch stack and move into an exactly sized list at the
    // closing bracket: one allocation per array instead of one per growth step.
    bool ParseArray(JsonList<JsonValue>& items, std::size_t depth) {
        // `depth` is 0 for the outermost container, so at most `kMaxJsonDepth` containers can
        // nest. Objects apply the same limit, which together bounds the recursion and the call
        // stack it uses.
        if (depth >= kMaxJsonDepth) {
            return Fail(kTooDeep);
        }
        ++pos_;
        SkipWhitespace();
        if (pos_ >= size_) {
            return Fail(kArrayUnclosed);
        }
        // An empty array leaves `items` as the caller made it and takes nothing from the arena.
        if (data_[pos_] == ']') {
            ++pos_;
            return true;
        }
        // Nested arrays share one stack; this array owns the slots from `base` up. In [1,[2,3],4]
        // the outer array fills slot 0 and reserves slot 1, the inner one uses 2 and 3 and drops
        // the count back to 2, slot 1 then receives the inner list, and 4 reuses slot 2.
        const std::size_t base = valueCount_;
        for (;;) {
            const std::size_t slot = AcquireValueSlot();
            // Passes the slot's index rather than a reference, because a nested array may enlarge
            // `values_` and move its elements.
            if (!ParseValue([this, slot]() -> JsonValue& { return values_[slot]; }, depth + 1)) {
                // The count is not restored on failure: the callers give up as well, and nothing
                // reads the stack afterwards.
                return false;
            }
            SkipWhitespace();
            if (pos_ >= size_) {
                return Fail(kArrayUnclosed);
            }
            const char separator = data_[pos_++];
            if (separator == ']') {
                break;
            }
            if (separator != ',') {
                return Fail(kArraySeparator);
            }
            // Text ending right after a comma counts as an unclosed array. In [1,] the bracket
            // goes to `ParseValue`, which refuses it as an unexpected token.
            if (pos_ >= size_) {
                return Fail(kArrayUnclosed);
            }
        }
        // Taken only after the loop, since growth of the vector during it would have invalidated
        // the iterators.
        const auto first = values_.begin() + static_cast<std::ptrdiff_t>(base);
        const auto last = values_.begin() + static_cast<std::ptrdiff_t>(valueCount_);
        items.AssignInArena(std::make_move_iterator(first), std::make_move_iterator(last), arena_,
                            owner_);
        // Lowered only after the move, which is what makes the slots above the count empty enough
        // for reuse.
        valueCount_ = base;
        return true;
    }

    bool ParseObject(JsonList<JsonMember>& members, std::size_t depth) {
        if (depth >= kMaxJsonDepth) {
            return Fail(kTooDeep);
        }
        ++pos_;
        SkipWhitespace();
        if (pos_ >= size_) {
            return Fail(kObjectUnclosed);
        }
        if (data_[pos_] == '}') {
            ++pos_;
            return true;
        }
        // Works as in `ParseArray`, but on the member stack, so arrays inside an object do not
        // disturb the object's run of slots.
        const std::size_t base = memberCount_;
        for (;;) {
            const std::size_t slot = AcquireMemberSlot();
            // The reference to the key stays good during the call, because reading a string
            // acquires no slot. Keys are not compared with earlier ones: {"a":1,"a":2} hands over
            // both members in text order.
            if (!ParseString(members_[slot].key)) {
                return false;
            }
            SkipWhitespace();
            if (pos_ >= size_ || data_[pos_] != ':') {
                return Fail(kObjectColon);
            }
            ++pos_;
            if (!ParseValue([this, slot]() -> JsonValue& { return members_[slot].value; },
                            depth + 1)) {
                return false;
            }
            SkipWhitespace();
            if (pos_ >= size_) {
                return Fail(kObjectUnclosed);
            }
            const char separator = data_[pos_++];
            if (separator == '}') {
                break;
            }
            if (separator != ',') {
                return Fail(kObjectSeparator);
            }
            // `ParseString` skips no white space itself, unlike `ParseValue`, so it must be done
            // here before the next key.
            SkipWhitespace();
            if (pos_ >= size_) {
                return Fail(kObjectUnclosed);
            }
        }
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
        const auto last = members_.begin() + static_cast<std::ptrdiff_t>(memberCount_);
        members.AssignInArena(std::make_move_iterator(first), std::make_move_iterator(last), arena_,
                              owner_);
        memberCount_ = base;
        return true;
    }

    // Scratch slots above the counts were moved from and are reused rather than destroyed and
    // built again: constructing and destroying them cost more than the parse of a small value.
    std::size_t AcquireValueSlot() {
        // The count never exceeds the vector's size: at equality a new slot is built, otherwise a
        // used one is taken again. Building one may move the others, so callers get an index, not
        // a reference.
        if (valueCount_ == values_.size()) {
            values_.emplace_back();
        } else {
            ResetMovedFrom(values_[valueCount_]);
        }
        return valueCount_++;
    }

    std::size_t AcquireMemberSlot() {
        if (memberCount_ == members_.size()) {
            members_.emplace_back();
        } else {
            JsonMember& member = members_[memberCount_];
            // Only the value needs a reset; the key was emptied by its move and `ParseString`
            // fills it anew.
            ResetMovedFrom(member.value);
        }
        return memberCount_++;
    }

    // Every slot above a count was moved into a list at its container's close, and a moved-from
    // text or list is empty (an inline empty text, a null list): only the scalars are left over.
    static void ResetMovedFrom(JsonValue& value) noexcept {
        // Needed because a string, array or object sets only its type and its own contents:
        // without this, a string in a slot that last held 5 would still carry the number 5.
        value.type = JsonType::Null;
        value.boolean = false;
        value.number = 0.0;
    }

    const char* data_;
    std::size_t size_;
    JsonArena& arena_;
    // Written ahead of each long text so that the text can find its arena later; null when the
    // arena is not a shared one.
    JsonSharedArena* owner_;
    std::size_t pos_ = 0;
    const char* error_ = nullptr;
    // Never shrinks during a parse; the count beside it, not the size, tells how many slots are in
    // use.
    std::vector<JsonValue> values_;
    std::size_t valueCount_ = 0;
    std::vector<JsonMember> members_;
    std::size_t memberCount_ = 0;
    // Kept across strings so that its capacity can serve the next literal with an escape.
    std::string decoded_;
};

}  // namespace

// Returns null on success, otherwise a message that is a string literal and so outlives the
// parser. After a failure `out` may be untouched, partly filled or, with trailing content,
// complete, so its contents mean nothing then. Allocation failures leave as exceptions, not as
// messages.
const char* ParseJsonTree(std::string_view text, JsonValue& out, JsonArena& arena,
                          JsonSharedArena* owner) {
    Parser parser(text, arena, owner);
    return parser.ParseDocument(out) ? nullptr : parser.error();
}

}  // namespace vorelix::json
