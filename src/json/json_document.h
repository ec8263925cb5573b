#pragma once
// JsonDocument: a parsed JSON tree whose memory is given back at once.
//
// `Parse` reads a text with the grammar, refusals and sentences of `JsonValue::Parse`
// (json_value.h): the same tree for the same text, members in document order, a repeated key a
// second member, "JSON parser allocation failed." when memory runs out. Every list and every text
// too long to be held inline lives in the document's arena (json_arena.h), so dropping the
// document frees a few chunks instead of one block per list and per text.
//
// The tree is read through `Root()`, const: a value held in the arena cannot be moved out of the
// document. What a caller keeps beyond the document it copies (a copy of any value of the tree is
// an ordinary owned JsonValue) or it keeps the document, which moves without moving its tree:
// pointers and views into the tree stay valid across a move, until the document is destroyed or
// parses again.
//
// One owner at a time; any thread may parse its own document. Nothing throws out of `Parse`, and
// nothing is logged.

#include <string>
#include <string_view>

#include "json/json_arena.h"
#include "json/json_value.h"

namespace vorelix::json {

class JsonDocument {
  public:
    JsonDocument() noexcept = default;
    JsonDocument(JsonDocument&& other) noexcept;
    JsonDocument& operator=(JsonDocument&& other) noexcept;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument() = default;

    // Drops the tree held so far and clears `error`, then parses all of `text` as one JSON value.
    // False with `error` set on the first fault; the root is then Null.
    bool Parse(std::string_view text, std::string& error);

    // The parsed tree; Null before a parse, after a failed one and once moved from.
    const JsonValue& Root() const noexcept { return root_ != nullptr ? *root_ : null_; }

  private:
    void Reset() noexcept;

    JsonArena arena_;
    // In the arena, so that a move of the document leaves even an inline root text where it is.
    // Everything it holds is arena-held, so it is never destroyed: the arena's release is its own.
    JsonValue* root_ = nullptr;
    JsonValue null_;
};

}  // namespace vorelix::json
