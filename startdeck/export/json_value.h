#pragma once

// A JSON text (RFC 8259) read into a tree, for export files. Strings are UTF-16 (\u escapes
// may leave an unpaired surrogate, as names can hold one); numbers keep their text. Nesting
// deeper than kMaxDepth is refused rather than followed.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Security::Export {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    static constexpr int kMaxDepth = 64;

    // False with a one-line reason (naming the line) when `bytes` is not one JSON value in
    // UTF-8 with optional white space around it and an optional byte-order mark before it.
    static bool Parse(std::string_view bytes, JsonValue& value, std::u16string& error);

    Type GetType() const { return type_; }
    bool GetBool() const { return bool_; }
    // The string's text, or a number's.
    const std::u16string& GetText() const { return text_; }
    const std::vector<JsonValue>& GetItems() const { return items_; }
    // The member named `key` (the first, when a name repeats); null when there is none.
    const JsonValue* Member(std::u16string_view key) const;

private:
    friend class JsonParser;

    Type type_ = Type::Null;
    bool bool_ = false;
    std::u16string text_;
    std::vector<JsonValue> items_;      // array items, or object member values
    std::vector<std::u16string> keys_;  // object member names, beside their values
};

}  // namespace Security::Export
