#include "startdeck/export/json_export.h"

#include "startdeck/export/utf8.h"

namespace Security::Export {

namespace {

void AppendString(std::string& out, std::u16string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : ToUtf8(text)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[(c >> 4) & 0xF]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void AppendMember(std::string& out, const char* key, std::u16string_view text) {
    out += ", \"";
    out += key;
    out += "\": ";
    AppendString(out, text);
}

void AppendLiteral(std::string& out, const char* key, const char* literal) {
    out += ", \"";
    out += key;
    out += "\": ";
    out += literal;
}

}  // namespace

std::string FormatJson(const std::vector<ExportRow>& rows) {
    std::string out = "{\n  \"entries\": [\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ExportRow& row = rows[i];
        out += "    {\"list\": ";
        AppendString(out, KindName(row.kind));
        AppendMember(out, "name", row.name);
        AppendMember(out, "displayName", row.displayName);
        AppendLiteral(out, "enabled", row.enabled ? "true" : "false");
        AppendMember(out, "description", row.description);
        AppendMember(out, "path", row.path);
        AppendMember(out, "commandLine", row.commandLine);
        AppendMember(out, "location", row.location);
        AppendLiteral(out, "fileExists",
                      !row.fileExists ? "null" : (*row.fileExists ? "true" : "false"));
        AppendMember(out, "sha1", row.sha1);
        if (row.windowsSwitch == WindowsSwitchNone) {
            AppendLiteral(out, "windowsSwitch", "null");
        } else {
            AppendMember(out, "windowsSwitch", SwitchName(row.windowsSwitch));
        }
        const struct {
            const char* key;
            const std::optional<std::u16string>& text;
        } signature[] = {{"publisher", row.publisher},
                         {"signature", row.signature},
                         {"runs", row.runs},
                         {"notes", row.notes}};
        for (const auto& s : signature) {
            if (s.text) {
                AppendMember(out, s.key, *s.text);
            }
        }
        out += i + 1 < rows.size() ? "},\n" : "}\n";
    }
    out += "  ]\n}\n";
    return out;
}

}  // namespace Security::Export
