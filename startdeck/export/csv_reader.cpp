#include "startdeck/export/csv_export.h"

#include <algorithm>

#include "startdeck/export/utf8.h"

namespace Security::Export {

namespace {

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string AtLine(size_t line, std::string_view what) {
    return u"line " + Ascii(std::to_string(line)) + u": " + Ascii(what);
}

// Splits the text into records of raw (still UTF-8) fields, each with the line it starts on.
class RecordSplitter {
public:
    explicit RecordSplitter(std::string_view text) : text_(text) {}

    // The next record; false at the end of the text or on an error.
    bool Next(std::vector<std::string>& fields, size_t& line, std::u16string& error) {
        while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
            EndOfLine();  // an empty line holds no record
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        fields.clear();
        line = line_;
        for (;;) {
            std::string field;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                if (!Quoted(field, error)) {
                    return false;
                }
            } else {
                const size_t end = text_.find_first_of(",\r\n\"", pos_);
                const size_t stop = end == std::string_view::npos ? text_.size() : end;
                if (stop < text_.size() && text_[stop] == '"') {
                    error = AtLine(line_, "a quote inside a field that does not begin with one");
                    return false;
                }
                field.assign(text_.substr(pos_, stop - pos_));
                pos_ = stop;
            }
            fields.push_back(std::move(field));
            if (pos_ >= text_.size()) {
                return true;
            }
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            EndOfLine();
            return true;
        }
    }

private:
    void EndOfLine() {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            ++pos_;
        }
        ++pos_;
        ++line_;
    }

    bool Quoted(std::string& field, std::u16string& error) {
        const size_t startLine = line_;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                error = AtLine(startLine, "a quoted field is not closed");
                return false;
            }
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field.push_back('"');
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_.find_first_of(",\r\n", pos_) != pos_) {
                    error = AtLine(line_, "text after the closing quote of a field");
                    return false;
                }
                return true;
            }
            if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) {
                ++line_;
            }
            field.push_back(c);
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

bool YesNo(std::u16string_view text, bool& yes) {
    if (text == u"Yes" || text == u"No") {
        yes = text == u"Yes";
        return true;
    }
    return false;
}

bool RowOf(const std::vector<std::u16string>& f, ExportRow& row, std::string& what) {
    const std::optional<std::int32_t> kind = KindOfName(f[0]);
    const std::optional<std::int32_t> state = SwitchOfName(f[10]);
    bool exists = false;
    if (!kind) {
        what = "the list is not Startup, Task or Service";
    } else if (!YesNo(f[3], row.enabled)) {
        what = "Enabled is not Yes or No";
    } else if (!f[8].empty() && !YesNo(f[8], exists)) {
        what = "File exists is not Yes, No or empty";
    } else if (!state) {
        what = "Windows switch is not Allowed, Disabled or empty";
    } else if (f.size() > kCsvColumnsBeforeSignature && !SignatureStateOf(f[12])) {
        what = "Signature is not Verified, Not verified, Unsigned, Not checked or empty";
    } else {
        row.kind = *kind;
        row.name = f[1];
        row.displayName = f[2];
        row.description = f[4];
        row.path = f[5];
        row.commandLine = f[6];
        row.location = f[7];
        row.fileExists = f[8].empty() ? std::nullopt : std::optional<bool>(exists);
        row.sha1 = f[9];
        row.windowsSwitch = *state;
        if (f.size() > kCsvColumnsBeforeSignature) {
            row.publisher = f[11];
            row.signature = f[12];
            row.runs = f[13];
            row.notes = f[14];
        }
        return true;
    }
    return false;
}

}  // namespace

bool ParseCsv(std::string_view bytes, std::vector<ExportRow>& rows, std::u16string& error) {
    rows.clear();
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    RecordSplitter splitter(bytes);
    std::vector<std::string> raw;
    std::vector<std::u16string> fields;
    size_t line = 0;
    bool header = true;
    size_t columns = 0;
    while (splitter.Next(raw, line, error)) {
        fields.resize(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            std::string_view field = raw[i];
            if (!field.empty() && field.front() == '\'') {
                field.remove_prefix(1);  // the writer's mark of a field to be taken as text
            }
            if (!FromUtf8(field, fields[i])) {
                error = AtLine(line, "the text is not UTF-8");
                return false;
            }
        }
        if (header) {
            // Today's columns, or an older export's, which end before the signature ones.
            columns = fields.size();
            if ((columns != std::size(kCsvColumns) && columns != kCsvColumnsBeforeSignature) ||
                !std::equal(fields.begin(), fields.end(), std::begin(kCsvColumns))) {
                error = AtLine(line, "the header is not that of a startdeck export");
                return false;
            }
            header = false;
            continue;
        }
        if (fields.size() != columns) {
            error = AtLine(line, std::to_string(fields.size()) + " fields where an entry has " +
                                     std::to_string(columns));
            return false;
        }
        ExportRow row;
        std::string what;
        if (!RowOf(fields, row, what)) {
            error = AtLine(line, what);
            return false;
        }
        rows.push_back(std::move(row));
    }
    if (!error.empty()) {
        return false;
    }
    if (header) {
        error = u"no header line: not a startdeck export";
        return false;
    }
    return true;
}

}  // namespace Security::Export
