/*
 * Turns scenario text into a list of steps, one per line that holds more than blanks and a
 * comment. Each line is split into words and key=value pairs, its first word is looked up in a
 * table, and the remaining pairs are read by the rules of that step's kind. A key is removed as it
 * is read, so whatever is left over at the end is reported as unknown. Parsing stops at the first
 * error, with its line number and a non-empty message, which is how callers tell failure from
 * success.
 */
#include "portsim/driversim/scenario.h"

#include <limits>
#include <map>

namespace PortSim::Scenario {
namespace {

// The line "expect-reply id=7" gives an empty key with "expect-reply", then key "id" with "7".
struct Token {
    std::string key;  // empty for a positional word
    std::string value;
};

// Counting '\r' as a space lets files with CRLF line ends parse like those with LF.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into words and key=value pairs; a value may be quoted ("..." holds spaces and
// '#', taken literally). '#' outside quotes ends the line.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        if (IsSpace(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            break;
        }
        Token token;
        size_t start = i;
        // Finds the end of a key or a bare word; which of the two it was depends on the character
        // it stops at.
        while (i < line.size() && !IsSpace(line[i]) && line[i] != '=' && line[i] != '"' &&
               line[i] != '#') {
            ++i;
        }
        if (i < line.size() && line[i] == '=') {
            token.key = std::string(line.substr(start, i - start));
            if (token.key.empty()) {
                error = "'=' without a key";
                return false;
            }
            ++i;
            start = i;
        } else if (i < line.size() && line[i] == '"') {
            error = "a quoted text must follow a key=";
            return false;
        }
        // No escapes exist inside quotes: a backslash is kept as it stands, so Windows paths need
        // no doubling, and a quoted value can't contain a quote.
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "unterminated quote";
                return false;
            }
            token.value = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
            // Rejects a value glued to more text, such as path="a"b, instead of reading it as two
            // tokens.
            if (i < line.size() && !IsSpace(line[i]) && line[i] != '#') {
                error = "text after a closing quote";
                return false;
            }
        } else {
            // For a bare word this loop ends at once, as the first scan stopped at a space, '#' or
            // the line's end, and the word is taken from `start`. A value may be empty, as in
            // "id=", but a second '=' or a quote inside it is an error.
            while (i < line.size() && !IsSpace(line[i]) && line[i] != '#') {
                if (line[i] == '"' || (line[i] == '=' && !token.key.empty())) {
                    error = "unexpected '" + std::string(1, line[i]) + "'";
                    return false;
                }
                ++i;
            }
            token.value = std::string(line.substr(start, i - start));
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Accepts decimal or 0x digits with no sign or spaces, and leaves `value` alone on failure. A bare
// "0x" is too short to count as a prefix and fails on the 'x'.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
    uint64_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) {
            return false;
        }
        // Checks before multiplying, so the result can't pass max or overflow. With max 65535,
        // "65536" reaches 6553 and then digit 6: (65535 - 6) / 10 is 6552, so it is refused, while
        // digit 5 gives 6553 and passes. max must be at least 15, or the subtraction could wrap.
        if (result > (max - static_cast<uint64_t>(digit)) / base) {
            return false;
        }
        result = result * base + static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

// Strict conversion: false on a stray or missing continuation byte, an overlong form, a surrogate
// or a value past U+10FFFF. `out` may then hold a partial result.
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
        uint8_t lead = byte(i);
        uint32_t cp;
        size_t extra;
        if (lead < 0x80) {
            cp = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction can't wrap. This check keeps the loop below
        // from reading past the text.
        if (extra > text.size() - i - 1) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (byte(i + k) & 0x3F);
        }
        // The smallest code point for each number of extra bytes. C0 80 decodes to 0 with one
        // extra byte, below 0x80, and is refused as overlong.
        static constexpr uint32_t kMinOf[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinOf[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // U+1F600 becomes 0xF600 after the subtraction; its top bits 0x3D give D83D and its low
        // ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

// Two digits a byte, with no prefix or separators. Empty text succeeds with no bytes, so an empty
// payload can be written in a script.
bool ParseHex(std::string_view text, std::vector<uint8_t>& out) {
    if (text.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// The key=value pairs of one line; each getter takes its key, Finish() rejects the rest.
class Fields {
public:
    // `error` is kept by reference and must outlive this object.
    Fields(std::map<std::string, std::string> values, std::string& error)
        : values_(std::move(values)), error_(error) {}

    // Leaves the key in place, so a getter still has to take it or Finish will reject it.
    bool Has(const std::string& key) const { return values_.count(key) != 0; }

    // The type of the Step field decides whether a key is required: a plain field picks this
    // overload, which fails when the key is missing, a std::optional one picks the next. Changing
    // a field's type therefore changes the script's rules.
    template <typename T>
    bool Number(const std::string& key, T& value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return Fail("missing " + key + "=");
        }
        return TakeNumber(it, value);
    }

    // A missing key succeeds and leaves `value` as it was; a key with a bad number still fails.
    template <typename T>
    bool Number(const std::string& key, std::optional<T>& value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return true;
        }
        T number{};
        if (!TakeNumber(it, number)) {
            return false;
        }
        value = number;
        return true;
    }

    bool Text(const std::string& key, std::optional<std::u16string>& value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return true;
        }
        std::u16string text;
        if (!Utf8ToUtf16(it->second, text)) {
            return Fail(key + "= is not UTF-8");
        }
        values_.erase(it);
        value = std::move(text);
        return true;
    }

    // The key must be there, but its text may be empty: virus="" is accepted.
    bool RequiredText(const std::string& key, std::u16string& value) {
        std::optional<std::u16string> text;
        if (!Text(key, text)) {
            return false;
        }
        if (!text) {
            return Fail("missing " + key + "=");
        }
        value = std::move(*text);
        return true;
    }

    bool Hex(const std::string& key, std::vector<uint8_t>& bytes) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return Fail("missing " + key + "=");
        }
        if (!ParseHex(it->second, bytes)) {
            return Fail(key + "= needs pairs of hex digits");
        }
        values_.erase(it);
        return true;
    }

    // Hands out the raw text. Unlike the other getters it sets no error when the key is missing,
    // so the caller has to report that.
    bool Word(const std::string& key, std::string& value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return false;
        }
        value = it->second;
        values_.erase(it);
        return true;
    }

    // Call it after the getters have run, or valid keys are reported too. The map is sorted, so
    // the error names the first leftover key alphabetically.
    bool Finish() {
        if (!values_.empty()) {
            return Fail("unknown key " + values_.begin()->first + "=");
        }
        return true;
    }

    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

private:
    // The limit comes from the field's own type, which makes the cast lossless. Erasing ends the
    // life of `it`, so the key is used for the message before that.
    template <typename T>
    bool TakeNumber(std::map<std::string, std::string>::iterator it, T& value) {
        uint64_t number = 0;
        if (!ParseUnsigned(it->second, std::numeric_limits<T>::max(), number)) {
            return Fail(it->first + "= needs a number up to " +
                        std::to_string(std::numeric_limits<T>::max()));
        }
        value = static_cast<T>(number);
        values_.erase(it);
        return true;
    }

    std::map<std::string, std::string> values_;
    std::string& error_;
};

struct Verb {
    std::string_view name;
    Kind kind;
    bool positional;  // takes one number before any key=value
};

// A new step needs a row here, a case in ParseFields and one in the runner's Do.
constexpr Verb kVerbs[] = {
    {"keep-running", Kind::KeepRunning, true},
    {"command-result", Kind::CommandResult, false},
    {"wait-connect", Kind::WaitConnect, true},
    {"wait-disconnect", Kind::WaitDisconnect, true},
    {"detect", Kind::Detect, false},
    {"restart", Kind::Restart, false},
    {"message", Kind::Message, false},
    {"raw", Kind::Raw, false},
    {"expect-reply", Kind::ExpectReply, false},
    {"expect-no-reply", Kind::ExpectNoReply, false},
    {"expect-command", Kind::ExpectCommand, false},
    {"expect-no-command", Kind::ExpectNoCommand, false},
    {"sleep", Kind::Sleep, true},
    {"close-port", Kind::ClosePort, false},
};

bool Timeout(Fields& f, Step& step) {
    std::optional<uint32_t> timeout;
    if (!f.Number("timeout", timeout)) {
        return false;
    }
    step.ms = timeout.value_or(kDefaultTimeoutMs);
    return true;
}

// Reads the keys that the step's kind allows and checks limits between them. Kinds without keys
// just return true and leave it to Finish to reject any that were given.
bool ParseFields(Fields& f, Step& step) {
    switch (step.kind) {
        case Kind::KeepRunning:
        case Kind::WaitDisconnect:
        case Kind::Sleep:
        case Kind::ClosePort:
            return true;
        case Kind::WaitConnect: {
            std::optional<uint32_t> total;
            if (!f.Number("total", total)) {
                return false;
            }
            // 0 tells the runner to wait for a connected client and not for a number of
            // connections.
            step.total = total.value_or(0);
            return true;
        }
        case Kind::CommandResult:
            return f.Number("code", step.code) && f.Number("hr", step.value);
        case Kind::Detect: {
            if (!f.Number("id", step.id) || !f.Number("notify", step.notify) ||
                !f.RequiredText("virus", step.virus)) {
                return false;
            }
            std::u16string path;
            if (!f.RequiredText("path", path)) {
                return false;
            }
            // The limit counts UTF-16 units, so a character outside the basic plane uses two of
            // the 50.
            if (step.virus.size() > 50) {
                return f.Fail("virus= holds at most 50 characters");
            }
            // 32767 units are 65534 bytes, the largest even length that fits in 16 bits.
            // VolumeLengthOf below relies on this bound.
            if (path.size() > 0x7FFF) {
                return f.Fail("path= is too long for one message");
            }
            std::string volume;
            // volume= is required: when it is missing the text stays empty and the other branch
            // reports the error. "auto" computes the length from the path, while a number is taken
            // as given, even one that disagrees with the path.
            if (f.Word("volume", volume) && volume == "auto") {
                step.volume = VolumeLengthOf(path);
            } else {
                uint64_t number = 0;
                if (volume.empty() || !ParseUnsigned(volume, 0xFFFF, number)) {
                    return f.Fail("volume= needs a number up to 65535 or auto");
                }
                step.volume = static_cast<uint16_t>(number);
            }
            step.path = std::move(path);
            return true;
        }
        case Kind::Restart:
            return f.Number("id", step.id);
        case Kind::Message:
            return f.Number("id", step.id) && f.Number("code", step.code);
        case Kind::Raw:
            // Two exclusive forms: full= gives the message with its header, id= and hex= give the
            // id and what goes after the header. Has lets the mix be refused with its own message.
            if (f.Has("full")) {
                step.full = true;
                if (f.Has("id") || f.Has("hex")) {
                    return f.Fail("full= is the whole message: no id= or hex=");
                }
                if (!f.Hex("full", step.bytes)) {
                    return false;
                }
                if (step.bytes.size() > kMessageAreaSize) {
                    return f.Fail("full= is longer than the message area");
                }
                return true;
            }
            if (!f.Number("id", step.id) || !f.Hex("hex", step.bytes)) {
                return false;
            }
            // Leaves room for the header that is added to these bytes when the message is built.
            if (step.bytes.size() > kMessageAreaSize - kMessageHeaderSize) {
                return f.Fail("hex= is longer than the message area");
            }
            return true;
        case Kind::ExpectReply:
            return f.Number("id", step.id) && f.Number("decision", step.decision) &&
                   f.Number("status", step.status) && Timeout(f, step);
        case Kind::ExpectNoReply:
            // Here `within` is required and no default applies, since this time is spent in full
            // whenever the step passes.
            return f.Number("id", step.id) && f.Number("within", step.ms);
        case Kind::ExpectCommand:
            return f.Number("code", step.code) && f.Number("action", step.action) &&
                   f.Text("path", step.path) && f.Number("volume", step.volume) &&
                   f.Number("exclusions", step.exclusions) && Timeout(f, step);
        case Kind::ExpectNoCommand:
            return f.Number("code", step.code) && f.Number("within", step.ms);
    }
    return f.Fail("unknown step");
}

}  // namespace

uint16_t VolumeLengthOf(std::u16string_view path) {
    constexpr std::u16string_view kDevice = u"\\device\\";
    if (path.size() < kDevice.size()) {
        return 0;
    }
    for (size_t i = 0; i < kDevice.size(); ++i) {
        char16_t c = path[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kDevice[i]) {
            return 0;
        }
    }
    size_t end = path.find(u'\\', kDevice.size());
    // Without a further backslash the whole path is the volume.
    if (end == std::u16string_view::npos) {
        end = path.size();
    }
    // The cast keeps the value only up to 32767 units, so callers have to bound the path first.
    return static_cast<uint16_t>(2 * end);
}

// True with an empty `step` for a blank or comment line, false with `error` set for a bad one.
// `step` is filled only after the complete line has been accepted.
bool ParseLine(std::string_view line, int lineNumber, std::optional<Step>& step,
               std::string& error) {
    step.reset();
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens, error)) {
        return false;
    }
    if (tokens.empty()) {
        return true;
    }
    // Catches a line such as "id=5 restart", where the name doesn't come first.
    if (!tokens[0].key.empty()) {
        error = "a line starts with a step name";
        return false;
    }
    const Verb* verb = nullptr;
    for (const Verb& v : kVerbs) {
        if (v.name == tokens[0].value) {
            verb = &v;
        }
    }
    if (verb == nullptr) {
        error = "unknown step '" + tokens[0].value + "'";
        return false;
    }
    Step result;
    result.kind = verb->kind;
    result.line = lineNumber;

    size_t next = 1;
    if (verb->positional) {
        uint64_t number = 0;
        if (next >= tokens.size() || !tokens[next].key.empty() ||
            !ParseUnsigned(tokens[next].value, 0xFFFFFFFF, number)) {
            error = std::string(verb->name) + " needs a number first";
            return false;
        }
        // keep-running stores its number as a value; for the other positional steps it is a time
        // in milliseconds, so "sleep 500" sets ms to 500.
        uint32_t value = static_cast<uint32_t>(number);
        (verb->kind == Kind::KeepRunning ? result.value : result.ms) = value;
        ++next;
    }
    std::map<std::string, std::string> values;
    for (; next < tokens.size(); ++next) {
        if (tokens[next].key.empty()) {
            error = "unexpected word '" + tokens[next].value + "'";
            return false;
        }
        // emplace doesn't replace an existing entry, so a repeated key is detected here instead of
        // one value silently winning.
        if (!values.emplace(tokens[next].key, tokens[next].value).second) {
            error = "key " + tokens[next].key + "= given twice";
            return false;
        }
    }
    Fields fields(std::move(values), error);
    // The order matters: ParseFields takes the known keys first, and Finish then sees just the
    // unknown ones.
    if (!ParseFields(fields, result) || !fields.Finish()) {
        return false;
    }
    step = std::move(result);
    return true;
}

ParseResult Parse(std::string_view text) {
    ParseResult result;
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first step's name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        // On a last line without '\n', `end` is npos and substr takes all that remains. A final
        // '\n' doesn't produce an extra line.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::optional<Step> step;
        std::string error;
        if (!ParseLine(line, lineNumber, step, error)) {
            // Steps from earlier lines stay in the result, so check `error` before using them.
            result.errorLine = lineNumber;
            result.error = std::move(error);
            return result;
        }
        if (step) {
            result.steps.push_back(std::move(*step));
        }
    }
    return result;
}

}  // namespace PortSim::Scenario
