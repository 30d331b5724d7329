#include "startdeck/export/json_export.h"

#include "startdeck/export/json_value.h"
#include "startdeck/export/utf8.h"

namespace Security::Export {

namespace {

using Type = JsonValue::Type;

std::u16string Number(size_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// One entry's members into `row`; the name of the first member that is missing or of the
// wrong kind otherwise.
bool RowOf(const JsonValue& entry, ExportRow& row, std::u16string& bad) {
    const struct {
        const char16_t* key;
        std::u16string* text;
    } strings[] = {{u"name", &row.name},
                   {u"displayName", &row.displayName},
                   {u"description", &row.description},
                   {u"path", &row.path},
                   {u"commandLine", &row.commandLine},
                   {u"location", &row.location},
                   {u"sha1", &row.sha1}};
    for (const auto& s : strings) {
        const JsonValue* v = entry.Member(s.key);
        if (v == nullptr || v->GetType() != Type::String) {
            bad = s.key;
            return false;
        }
        // As an export file holds texts: a \u escape may leave a surrogate unpaired.
        *s.text = WithoutLoneSurrogates(v->GetText());
    }
    const JsonValue* list = entry.Member(u"list");
    const auto kind = list != nullptr && list->GetType() == Type::String
                          ? KindOfName(list->GetText())
                          : std::nullopt;
    if (!kind) {
        bad = u"list";
        return false;
    }
    row.kind = *kind;
    const JsonValue* enabled = entry.Member(u"enabled");
    if (enabled == nullptr || enabled->GetType() != Type::Bool) {
        bad = u"enabled";
        return false;
    }
    row.enabled = enabled->GetBool();
    const JsonValue* exists = entry.Member(u"fileExists");
    if (exists == nullptr || (exists->GetType() != Type::Bool && exists->GetType() != Type::Null)) {
        bad = u"fileExists";
        return false;
    }
    row.fileExists =
        exists->GetType() == Type::Bool ? std::optional<bool>(exists->GetBool()) : std::nullopt;
    const JsonValue* state = entry.Member(u"windowsSwitch");
    std::optional<std::int32_t> windowsSwitch;
    if (state != nullptr && state->GetType() == Type::Null) {
        windowsSwitch = WindowsSwitchNone;
    } else if (state != nullptr && state->GetType() == Type::String && !state->GetText().empty()) {
        windowsSwitch = SwitchOfName(state->GetText());
    }
    if (!windowsSwitch) {
        bad = u"windowsSwitch";
        return false;
    }
    row.windowsSwitch = *windowsSwitch;
    const struct {
        const char16_t* key;
        std::optional<std::u16string>* text;
    } signature[] = {{u"publisher", &row.publisher},
                     {u"signature", &row.signature},
                     {u"runs", &row.runs},
                     {u"notes", &row.notes}};
    for (const auto& s : signature) {
        const JsonValue* v = entry.Member(s.key);
        if (v == nullptr) {
            continue;  // an export written before the field
        }
        if (v->GetType() != Type::String) {
            bad = s.key;
            return false;
        }
        *s.text = WithoutLoneSurrogates(v->GetText());
    }
    if (row.signature && !SignatureStateOf(*row.signature)) {
        bad = u"signature";
        return false;
    }
    return true;
}

}  // namespace

bool ParseJson(std::string_view bytes, std::vector<ExportRow>& rows, std::u16string& error) {
    rows.clear();
    JsonValue document;
    if (!JsonValue::Parse(bytes, document, error)) {
        return false;
    }
    const JsonValue* entries = document.Member(u"entries");
    if (document.GetType() != Type::Object || entries == nullptr ||
        entries->GetType() != Type::Array) {
        error = u"no \"entries\" array: not a startdeck export";
        return false;
    }
    for (size_t i = 0; i < entries->GetItems().size(); ++i) {
        const JsonValue& entry = entries->GetItems()[i];
        ExportRow row;
        std::u16string bad;
        if (entry.GetType() != Type::Object) {
            error = u"entry " + Number(i + 1) + u" is not an object";
            return false;
        }
        if (!RowOf(entry, row, bad)) {
            error = u"entry " + Number(i + 1) + u": \"" + bad + u"\" is missing or not valid";
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace Security::Export
