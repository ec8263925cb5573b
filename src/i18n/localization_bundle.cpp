/*
 * Turns the text of a localization bundle into a key-to-text map, or into one error sentence. A
 * cursor class walks the bytes once, skipping filler and decoding strings, while free functions
 * apply the grammar and the limits on top of it. Each step returns false on failure, and that
 * false travels straight up to the entry point, which copies the stored sentence out and empties
 * the map. Steps rely on the cursor position left by the step before, so their order matters.
 */
#include "i18n/localization_bundle.h"

#include <cstdint>

#include "runtime/text_encoding.h"

namespace vorelix::i18n {
namespace {

constexpr std::string_view kEmptyOrTooLarge = "Localization bundle is empty or exceeds 1 MiB.";
constexpr std::string_view kNotObject = "Localization bundle must be a JSON object.";
constexpr std::string_view kUnterminatedComment =
    "Localization bundle has an unterminated comment.";
constexpr std::string_view kTooManyKeys = "Localization bundle exceeds the 4096-key limit.";
constexpr std::string_view kNotString = "Localization keys and values must be JSON strings.";
constexpr std::string_view kControlCharacter = "Localization string contains a control character.";
constexpr std::string_view kInvalidUnicodeEscape =
    "Localization string has an invalid Unicode escape.";
constexpr std::string_view kUnsupportedUnicodeEscape =
    "Localization string has an unsupported Unicode escape.";
constexpr std::string_view kInvalidEscape = "Localization string has an invalid escape.";
constexpr std::string_view kUnterminatedString = "Localization string is unterminated.";
constexpr std::string_view kInvalidEntry = "Localization entry has an invalid key or value.";
constexpr std::string_view kDuplicateKey = "Localization bundle contains a duplicate key.";
constexpr std::string_view kMissingComma = "Localization entries must be separated by commas.";
constexpr std::string_view kTrailingData = "Localization bundle has trailing data.";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A fixed ASCII set that does not depend on the C locale. It is wider than JSON whitespace, since
// vertical tab and form feed pass too.
bool IsFillerSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over the bundle text. Every failing step stores its sentence in `error_` and
// returns false; the first failure ends the parse, so no step overwrites an earlier message.
class BundleReader {
  public:
    // Only a view is kept, so the text must outlive the reader.
    explicit BundleReader(std::string_view text) : text_(text) {}

    std::string_view Error() const { return error_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    // False at the end of the text as well, so truncated input takes the same failure branch as a
    // wrong character.
    bool Peek(char expected) const { return !AtEnd() && text_[pos_] == expected; }
    // Has no bounds check; callers advance only after a successful Peek.
    void Advance() { ++pos_; }

    // Returning false lets a caller fail in one expression, such as `condition || Fail(message)`.
    bool Fail(std::string_view message) {
        error_ = message;
        return false;
    }

    // Sets the position outright instead of advancing it, so it must run before any other step.
    void SkipByteOrderMark() {
        if (text_.starts_with(kByteOrderMark)) {
            pos_ = kByteOrderMark.size();
        }
    }

    // A "/" that opens no comment is left for the grammar, which then fails on it.
    bool SkipFiller() {
        // Loops because spaces and comments may alternate in any number. Reaching the end of the
        // text is a success here; the next Peek then reports what is absent.
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (IsFillerSpace(c)) {
                ++pos_;
                continue;
            }
            if (c != '/' || pos_ + 1 >= text_.size()) {
                return true;
            }
            const char next = text_[pos_ + 1];
            if (next == '/') {
                const std::size_t newline = text_.find('\n', pos_ + 2);
                // The newline itself stays unread and is skipped as a space on the next round. A
                // line comment without one runs to the end of the text.
                pos_ = newline == std::string_view::npos ? text_.size() : newline;
            } else if (next == '*') {
                // Searching from after "/*" means "/*/" never closes itself.
                const std::size_t close = text_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) {
                    return Fail(kUnterminatedComment);
                }
                pos_ = close + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Appends the decoded bytes to `out` without clearing it, so callers pass an empty string.
    // After a failure `out` may hold a decoded prefix.
    bool ReadString(std::string& out) {
        if (!Peek('"')) {
            return Fail(kNotString);
        }
        ++pos_;
        while (true) {
            if (AtEnd()) {
                return Fail(kUnterminatedString);
            }
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be rejected as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail(kControlCharacter);
            }
            if (c != '\\') {
                out.push_back(c);
                ++pos_;
                continue;
            }
            // A backslash as the last byte has no kind character to read, so this check keeps the
            // next index within the text.
            if (pos_ + 1 >= text_.size()) {
                return Fail(kUnterminatedString);
            }
            if (!ReadEscape(text_[pos_ + 1], out)) {
                return false;
            }
        }
    }

  private:
    // `pos_` is at the backslash; on success it moves past the whole escape.
    bool ReadEscape(char kind, std::string& out) {
        if (kind == 'u') {
            return ReadUnicodeEscape(out);
        }
        const int decoded = runtime::SimpleEscapeValue(kind);
        // A negative value marks a character that forms no simple escape.
        if (decoded < 0) {
            return Fail(kInvalidEscape);
        }
        out.push_back(static_cast<char>(decoded));
        pos_ += 2;
        return true;
    }

    bool ReadUnicodeEscape(std::string& out) {
        const std::size_t digits = pos_ + 2;
        // The subtraction cannot wrap: ReadString has already seen the "u", so `digits` is at most
        // the text size. With only "12" left after the "u" the difference is 2 and the escape
        // fails.
        if (text_.size() - digits < 4) {
            return Fail(kInvalidUnicodeEscape);
        }
        std::uint32_t code_point = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int value = runtime::HexDigitValue(text_[digits + i]);
            if (value < 0) {
                return Fail(kInvalidUnicodeEscape);
            }
            // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 0xe, then 0xe9.
            code_point = (code_point << 4) | static_cast<std::uint32_t>(value);
        }
        // Surrogate pairs are not combined, and a lone half has no UTF-8 form.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            return Fail(kUnsupportedUnicodeEscape);
        }
        runtime::AppendUtf8(code_point, out);
        pos_ = digits + 4;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string_view error_;
};

// After the closing brace only filler may follow.
bool FinishAfterObject(BundleReader& reader) {
    // The caller has peeked the closing brace but not consumed it.
    reader.Advance();
    if (!reader.SkipFiller()) {
        return false;
    }
    return reader.AtEnd() || reader.Fail(kTrailingData);
}

// Reads `"key" : "value"`. Lengths are checked after decoding, so a string reader message
// always wins over the length rule.
bool ReadEntry(BundleReader& reader, std::string& key, std::string& value) {
    if (!reader.ReadString(key)) {
        return false;
    }
    if (key.empty() || key.size() > kMaxBundleKeyBytes) {
        return reader.Fail(kInvalidEntry);
    }
    if (!reader.SkipFiller()) {
        return false;
    }
    if (!reader.Peek(':')) {
        return reader.Fail(kInvalidEntry);
    }
    reader.Advance();
    if (!reader.SkipFiller() || !reader.ReadString(value)) {
        return false;
    }
    return value.size() <= kMaxBundleTextBytes || reader.Fail(kInvalidEntry);
}

bool ParseObject(BundleReader& reader, LocalizationBundle& out) {
    // The mark has to go first: its bytes are not filler, so they would otherwise fail the test
    // for the opening brace.
    reader.SkipByteOrderMark();
    if (!reader.SkipFiller()) {
        return false;
    }
    if (!reader.Peek('{')) {
        return reader.Fail(kNotObject);
    }
    reader.Advance();
    if (!reader.SkipFiller()) {
        return false;
    }
    // An empty object has to be accepted before the loop, which insists on an entry.
    if (reader.Peek('}')) {
        return FinishAfterObject(reader);
    }
    while (true) {
        // Tested before an entry is read, so the 4097th fails without being parsed. A trailing
        // comma after the 4096th is still fine, because the closing brace is seen before this test
        // runs again.
        if (out.size() >= kMaxBundleEntries) {
            return reader.Fail(kTooManyKeys);
        }
        std::string key;
        std::string value;
        if (!ReadEntry(reader, key, value)) {
            return false;
        }
        if (!out.try_emplace(std::move(key), std::move(value)).second) {
            return reader.Fail(kDuplicateKey);
        }
        if (!reader.SkipFiller()) {
            return false;
        }
        if (reader.Peek('}')) {
            return FinishAfterObject(reader);
        }
        if (!reader.Peek(',')) {
            return reader.Fail(kMissingComma);
        }
        reader.Advance();
        if (!reader.SkipFiller()) {
            return false;
        }
        // Accepts a trailing comma. It is reached only after an entry, so "{,}" still fails, in
        // ReadString.
        if (reader.Peek('}')) {
            return FinishAfterObject(reader);
        }
    }
}

}  // namespace

bool ParseLocalizationBundle(std::string_view text, LocalizationBundle& out, std::string& error) {
    out.clear();
    error.clear();
    // Checking the size first bounds the work and memory that one call can take.
    if (text.empty() || text.size() > kMaxBundleBytes) {
        error = kEmptyOrTooLarge;
        return false;
    }
    BundleReader reader(text);
    if (!ParseObject(reader, out)) {
        // Entries read before the failure are already in the map, so they are dropped to avoid
        // handing out half a bundle.
        out.clear();
        error = reader.Error();
        return false;
    }
    return true;
}

}  // namespace vorelix::i18n
