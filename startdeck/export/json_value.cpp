#include "startdeck/export/json_value.h"

#include <cstdint>

#include "startdeck/export/utf8.h"

namespace Security::Export {

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    bool Document(JsonValue& value, std::u16string& error) {
        Space();
        if (!Value(value, 0)) {
            error = Where() + error_;
            return false;
        }
        Space();
        if (pos_ != text_.size()) {
            error = Where() + u"text after the end of the value";
            return false;
        }
        return true;
    }

private:
    std::u16string Where() const {
        size_t line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            line += text_[i] == '\n';
        }
        const std::string n = std::to_string(line);
        return u"line " + std::u16string(n.begin(), n.end()) + u": ";
    }

    bool Fail(const char16_t* what) {
        error_ = what;
        return false;
    }

    void Space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    bool Literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return Fail(u"not a JSON value");
        }
        pos_ += word.size();
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        if (pos_ >= text_.size()) {
            return Fail(u"the text ends where a value should be");
        }
        switch (text_[pos_]) {
            case '{':
                return depth < JsonValue::kMaxDepth ? Object(value, depth + 1)
                                                    : Fail(u"nested too deeply");
            case '[':
                return depth < JsonValue::kMaxDepth ? Array(value, depth + 1)
                                                    : Fail(u"nested too deeply");
            case '"':
                value.type_ = JsonValue::Type::String;
                return String(value.text_);
            case 't':
                value.type_ = JsonValue::Type::Bool;
                value.bool_ = true;
                return Literal("true");
            case 'f':
                value.type_ = JsonValue::Type::Bool;
                value.bool_ = false;
                return Literal("false");
            case 'n':
                value.type_ = JsonValue::Type::Null;
                return Literal("null");
            default:
                return Number(value);
        }
    }

    bool Digits() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        return pos_ > start;
    }

    bool Number(JsonValue& value) {
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!Digits()) {
            return Fail(u"not a JSON value");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!Digits()) {
                return Fail(u"a number without digits after its point");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!Digits()) {
                return Fail(u"a number without digits in its exponent");
            }
        }
        value.type_ = JsonValue::Type::Number;
        const std::string_view digits = text_.substr(start, pos_ - start);
        value.text_.assign(digits.begin(), digits.end());
        return true;
    }

    bool Hex4(char16_t& unit) {
        if (text_.size() - pos_ < 4) {
            return Fail(u"a \\u escape without four hex digits");
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return Fail(u"a \\u escape without four hex digits");
            }
            unit = char16_t(unit * 16 + digit);
        }
        return true;
    }

    bool String(std::u16string& out) {
        ++pos_;  // the opening quote
        out.clear();
        std::u16string piece;
        for (;;) {
            // A run of plain bytes at once, then the quote or escape that ends it.
            const size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
                   static_cast<std::uint8_t>(text_[pos_]) >= 0x20) {
                ++pos_;
            }
            if (!FromUtf8(text_.substr(start, pos_ - start), piece)) {
                return Fail(u"a string that is not UTF-8");
            }
            out += piece;
            if (pos_ >= text_.size()) {
                return Fail(u"a string is not closed");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                return Fail(u"a control character inside a string");
            }
            if (pos_ >= text_.size()) {
                return Fail(u"a string is not closed");
            }
            char16_t unit = 0;
            switch (text_[pos_++]) {
                case '"':
                    unit = u'"';
                    break;
                case '\\':
                    unit = u'\\';
                    break;
                case '/':
                    unit = u'/';
                    break;
                case 'b':
                    unit = u'\b';
                    break;
                case 'f':
                    unit = u'\f';
                    break;
                case 'n':
                    unit = u'\n';
                    break;
                case 'r':
                    unit = u'\r';
                    break;
                case 't':
                    unit = u'\t';
                    break;
                case 'u':
                    if (!Hex4(unit)) {
                        return false;
                    }
                    break;
                default:
                    return Fail(u"an unknown escape in a string");
            }
            out.push_back(unit);
        }
    }

    bool Array(JsonValue& value, int depth) {
        value.type_ = JsonValue::Type::Array;
        ++pos_;
        Space();
        if (Take(']')) {
            return true;
        }
        for (;;) {
            value.items_.emplace_back();
            Space();
            if (!Value(value.items_.back(), depth)) {
                return false;
            }
            Space();
            if (Take(',')) {
                continue;
            }
            if (Take(']')) {
                return true;
            }
            return Fail(u"an array item not followed by a comma or ]");
        }
    }

    // Steps over `c` when it comes next.
    bool Take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool Object(JsonValue& value, int depth) {
        value.type_ = JsonValue::Type::Object;
        ++pos_;
        Space();
        if (Take('}')) {
            return true;
        }
        for (;;) {
            Space();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return Fail(u"an object member without a quoted name");
            }
            value.keys_.emplace_back();
            if (!String(value.keys_.back())) {
                return false;
            }
            Space();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return Fail(u"an object member name not followed by :");
            }
            ++pos_;
            Space();
            value.items_.emplace_back();
            if (!Value(value.items_.back(), depth)) {
                return false;
            }
            Space();
            if (Take(',')) {
                continue;
            }
            if (Take('}')) {
                return true;
            }
            return Fail(u"an object member not followed by a comma or }");
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::u16string error_;
};

bool JsonValue::Parse(std::string_view bytes, JsonValue& value, std::u16string& error) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    value = JsonValue();
    return JsonParser(bytes).Document(value, error);
}

const JsonValue* JsonValue::Member(std::u16string_view key) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return &items_[i];
        }
    }
    return nullptr;
}

}  // namespace Security::Export
