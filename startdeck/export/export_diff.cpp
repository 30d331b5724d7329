#include "startdeck/export/export_diff.h"

#include <deque>
#include <map>
#include <tuple>

#include "startdeck/export/visible_text.h"

namespace Security::Export {

namespace {

using Identity = std::tuple<std::int32_t, std::u16string, std::u16string>;

Identity IdentityOf(const ExportRow& row) {
    return {row.kind, row.location, row.name};
}

// A field that only one of the exports knows (an older export against a newer) is no change.
bool BothKnowAndDiffer(const std::optional<std::u16string>& a,
                       const std::optional<std::u16string>& b) {
    return a && b && *a != *b;
}

// The state word, so that a new reason for the same state is no change.
bool SignatureStateDiffers(const ExportRow& a, const ExportRow& b) {
    return a.signature && b.signature &&
           SignatureStateOf(*a.signature) != SignatureStateOf(*b.signature);
}

bool Differ(const ExportRow& a, const ExportRow& b) {
    return a.enabled != b.enabled || a.commandLine != b.commandLine || a.path != b.path ||
           BothKnowAndDiffer(a.runs, b.runs) || a.sha1 != b.sha1 ||
           a.windowsSwitch != b.windowsSwitch || BothKnowAndDiffer(a.publisher, b.publisher) ||
           SignatureStateDiffers(a, b);
}

std::u16string Quoted(std::u16string_view text) {
    return u"\"" + VisibleText(text) + u"\"";
}

std::u16string OrNone(std::u16string_view text) {
    return text.empty() ? std::u16string(u"(none)") : VisibleText(text);
}

std::u16string QuotedOrNone(std::u16string_view text) {
    return text.empty() ? std::u16string(u"(none)") : Quoted(text);
}

std::u16string SignatureShown(std::u16string_view text) {
    return text.empty() ? std::u16string(u"(not answered)") : VisibleText(text);
}

// A file that was signed and verified and no longer is: what a person comparing looks for.
std::u16string_view LostSignature(const ExportRow& a, const ExportRow& b) {
    if (SignatureStateOf(*a.signature) != u"Verified") {
        return {};
    }
    const auto now = SignatureStateOf(*b.signature);
    if (now == u"Unsigned") {
        return u" (no longer signed)";
    }
    if (now == u"Not verified") {
        return u" (no longer verified)";
    }
    return {};
}

std::u16string YesNo(bool yes) {
    return yes ? u"Yes" : u"No";
}

std::u16string Subject(const ExportRow& row) {
    return std::u16string(KindName(row.kind)) + u" " + Quoted(row.name) + u" at " +
           VisibleText(row.location);
}

}  // namespace

std::vector<ExportChange> DiffExports(const std::vector<ExportRow>& before,
                                      const std::vector<ExportRow>& after) {
    std::map<Identity, std::deque<size_t>> unmatched;
    for (size_t i = 0; i < before.size(); ++i) {
        unmatched[IdentityOf(before[i])].push_back(i);
    }
    std::vector<ExportChange> added;
    std::vector<ExportChange> changed;
    for (const ExportRow& row : after) {
        const auto it = unmatched.find(IdentityOf(row));
        if (it == unmatched.end() || it->second.empty()) {
            added.push_back({ExportChange::Kind::Added, {}, row});
            continue;
        }
        const ExportRow& old = before[it->second.front()];
        it->second.pop_front();
        if (Differ(old, row)) {
            changed.push_back({ExportChange::Kind::Changed, old, row});
        }
    }
    std::vector<ExportChange> changes = std::move(added);
    for (size_t i = 0; i < before.size(); ++i) {
        auto& left = unmatched[IdentityOf(before[i])];
        if (!left.empty() && left.front() == i) {
            left.pop_front();
            changes.push_back({ExportChange::Kind::Removed, before[i], {}});
        }
    }
    changes.insert(changes.end(), changed.begin(), changed.end());
    return changes;
}

std::u16string DescribeChange(const ExportChange& change) {
    switch (change.kind) {
        case ExportChange::Kind::Added: {
            std::u16string line = u"added " + Subject(change.after);
            if (!change.after.commandLine.empty()) {
                line += u": " + VisibleText(change.after.commandLine);
            }
            return line;
        }
        case ExportChange::Kind::Removed:
            return u"removed " + Subject(change.before);
        case ExportChange::Kind::Changed:
            break;
    }
    const ExportRow& a = change.before;
    const ExportRow& b = change.after;
    std::u16string what;
    auto add = [&](std::u16string part) { what += (what.empty() ? u"" : u"; ") + part; };
    if (a.enabled != b.enabled) {
        add(u"enabled " + YesNo(a.enabled) + u" -> " + YesNo(b.enabled));
    }
    if (a.commandLine != b.commandLine) {
        add(u"command line " + Quoted(a.commandLine) + u" -> " + Quoted(b.commandLine));
    }
    if (a.path != b.path) {
        add(u"path " + Quoted(a.path) + u" -> " + Quoted(b.path));
    }
    if (BothKnowAndDiffer(a.runs, b.runs)) {
        add(u"runs " + QuotedOrNone(*a.runs) + u" -> " + QuotedOrNone(*b.runs));
    }
    if (a.sha1 != b.sha1) {
        add(u"SHA-1 " + OrNone(a.sha1) + u" -> " + OrNone(b.sha1));
    }
    if (a.windowsSwitch != b.windowsSwitch) {
        add(u"Windows switch " + OrNone(SwitchName(a.windowsSwitch)) + u" -> " +
            OrNone(SwitchName(b.windowsSwitch)));
    }
    if (BothKnowAndDiffer(a.publisher, b.publisher)) {
        add(u"publisher " + QuotedOrNone(*a.publisher) + u" -> " + QuotedOrNone(*b.publisher));
    }
    if (SignatureStateDiffers(a, b)) {
        add(u"signature " + SignatureShown(*a.signature) + u" -> " + SignatureShown(*b.signature) +
            std::u16string(LostSignature(a, b)));
    }
    return u"changed " + Subject(b) + u": " + what;
}

}  // namespace Security::Export
