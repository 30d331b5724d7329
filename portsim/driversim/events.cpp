/*
 * Turns the raw bytes of replies and commands into plain structures, and writes events as JSON
 * objects of one line each. Decoding goes through a reader that checks its bounds, so a short
 * block gives zeros or an undecoded command, not a read past the end. The decoded flag then steers
 * the JSON: a command without it is written as hex digits in place of its fields. No state is kept
 * between calls, and the returned text has no newline.
 */
#include "portsim/driversim/events.h"

#include <cstdio>

namespace PortSim::Events {
namespace {

constexpr uint32_t kCodeFileAction = 6;
constexpr uint32_t kCodeSetOptions = 10;
constexpr uint32_t kCodeQueryRunning = 15;
constexpr size_t kHeaderSize = 16;
constexpr size_t kFileActionPath = 28;
// The words start at 16 and fill 14 * 4 = 56 bytes, up to the exclusion count at 72. The byte
// count follows at 76 and the data at 80.
constexpr size_t kOptionWords = 14;
constexpr size_t kExclusionData = 80;

// Reads little-endian words; what lies past the end reads as 0.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t U8(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
    uint32_t U32(size_t at) const {
        return static_cast<uint32_t>(U16(at)) | static_cast<uint32_t>(U16(at + 2)) << 16;
    }
    uint64_t U64(size_t at) const {
        return static_cast<uint64_t>(U32(at)) | static_cast<uint64_t>(U32(at + 4)) << 32;
    }
    // UTF-16 units in [at, at + byteCount), cut at the end of the block.
    std::u16string Text(size_t at, size_t byteCount) const {
        std::u16string text;
        // An odd last byte is dropped: a byteCount of 5 gives two units.
        for (size_t i = 0; i + 1 < byteCount && at + i + 1 < bytes_.size(); i += 2) {
            text.push_back(static_cast<char16_t>(U16(at + i)));
        }
        return text;
    }
    size_t Size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
};

std::string Number(uint64_t value) {
    return std::to_string(value);
}

}  // namespace

ReplyInfo DecodeReply(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    ReplyInfo reply;
    // A short reply leaves the missing fields at 0; only the byte count then tells it from a reply
    // that holds zeros.
    reply.status = r.U32(0);
    reply.id = r.U64(8);
    reply.decision = r.U32(16);
    reply.bytes = bytes.size();
    return reply;
}

CommandInfo DecodeCommand(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    CommandInfo c;
    c.channel = r.U32(4);
    c.mode = r.U32(8);
    c.code = r.U32(12);
    c.bytes = bytes.size();
    // Channel, mode and code are filled in even here, as far as the bytes go, so the event can
    // still show them beside the hex.
    if (bytes.size() < kHeaderSize) {
        return c;
    }
    switch (c.code) {
        case kCodeFileAction:
            if (bytes.size() < kFileActionPath) {
                return c;
            }
            c.action = r.U32(20);
            c.pathLength = r.U16(24);
            c.volumeLength = r.U16(26);
            // The path is cut at the end of the block while pathLength keeps the number sent, so
            // the two can differ.
            c.path = r.Text(kFileActionPath, c.pathLength);
            c.decoded = true;
            return c;
        case kCodeSetOptions: {
            if (bytes.size() < kExclusionData) {
                return c;
            }
            for (size_t i = 0; i < kOptionWords; ++i) {
                c.options.push_back(r.U32(kHeaderSize + 4 * i));
            }
            c.exclusionCount = r.U32(72);
            c.exclusionBytes = r.U32(76);
            // A multi-string: zero-terminated paths, ended by an empty one.
            std::u16string data = r.Text(kExclusionData, c.exclusionBytes);
            size_t start = 0;
            while (start < data.size()) {
                size_t end = data.find(u'\0', start);
                // An empty entry ends the list: "a\0b\0\0" gives "a" and "b", then start and end
                // are both 4. Data that stops without a zero still yields its last path.
                if (end == start) {
                    break;
                }
                if (end == std::u16string::npos) {
                    end = data.size();
                }
                c.exclusions.push_back(data.substr(start, end - start));
                start = end + 1;
            }
            c.decoded = true;
            return c;
        }
        case kCodeQueryRunning:
            c.decoded = true;
            return c;
        // An unknown code is no error; it is left undecoded and appears as hex.
        default:
            return c;
    }
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    for (char16_t unit : text) {
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    out += '"';
    return out;
}

std::string JsonString(std::string_view text) {
    std::u16string wide;
    for (char c : text) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return JsonString(wide);
}

std::string ReplyJson(const ReplyInfo& reply) {
    return "{\"event\":\"reply\",\"id\":" + Number(reply.id) +
           ",\"status\":" + Number(reply.status) + ",\"decision\":" + Number(reply.decision) +
           ",\"bytes\":" + Number(reply.bytes) + "}";
}

std::string CommandJson(const CommandInfo& c, std::span<const uint8_t> bytes) {
    std::string out = "{\"event\":\"command\",\"code\":" + Number(c.code) +
                      ",\"channel\":" + Number(c.channel) + ",\"mode\":" + Number(c.mode);
    // The hex covers the whole block, header included. A decoded liveness query matches none of
    // the branches and gets only the common fields.
    if (!c.decoded) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += ",\"hex\":\"";
        for (uint8_t b : bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        out += '"';
    } else if (c.code == kCodeFileAction) {
        out += ",\"action\":" + Number(c.action) + ",\"path\":" + JsonString(c.path) +
               ",\"pathLength\":" + Number(c.pathLength) +
               ",\"volumeLength\":" + Number(c.volumeLength);
    } else if (c.code == kCodeSetOptions) {
        out += ",\"options\":[";
        for (size_t i = 0; i < c.options.size(); ++i) {
            out += (i != 0 ? "," : "") + Number(c.options[i]);
        }
        out += "],\"exclusionCount\":" + Number(c.exclusionCount) +
               ",\"exclusionBytes\":" + Number(c.exclusionBytes) + ",\"exclusions\":[";
        for (size_t i = 0; i < c.exclusions.size(); ++i) {
            out += (i != 0 ? "," : "") + JsonString(c.exclusions[i]);
        }
        out += "]";
    }
    out += ",\"bytes\":" + Number(c.bytes) + "}";
    return out;
}

std::string SentJson(uint64_t id, uint32_t code, size_t bytes) {
    return "{\"event\":\"sent\",\"id\":" + Number(id) + ",\"code\":" + Number(code) +
           ",\"bytes\":" + Number(bytes) + "}";
}

std::string PlainJson(std::string_view event) {
    return "{\"event\":" + JsonString(event) + "}";
}

std::string FailJson(int line, std::string_view reason) {
    // The reason goes through JsonString because it may hold quotes or backslashes.
    return "{\"event\":\"fail\",\"line\":" + std::to_string(line) +
           ",\"reason\":" + JsonString(reason) + "}";
}

std::string ResultJson(bool ok) {
    return std::string("{\"event\":\"result\",\"ok\":") + (ok ? "true" : "false") + "}";
}

}  // namespace PortSim::Events
