// Export rows that hold what export files must carry through: every list, both states, the
// three answers of "file exists" and of Windows' switch, every signature state, and texts with
// commas, quotes, line breaks, blanks at their ends, non-Latin letters and characters beyond
// the BMP.
#pragma once

#include <string>
#include <vector>

#include "startdeck/export/export_row.h"

namespace Security::Export::Testing {

inline std::vector<ExportRow> SampleRows() {
    return {
        {Startup, u"Updater", u"Updater", true, u"Vexil Tools - Updater",
         u"C:\\Program Files\\Vexil\\upd.exe", u"\"C:\\Program Files\\Vexil\\upd.exe\" /bg",
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", true,
         u"da39a3ee5e6b4b0d3255bfef95601890afd80709", WindowsSwitchAllowed, u"Vexil Tools Ltd",
         u"Verified", u"", u""},
        {Startup, u"comma, \"quoted\"", u"comma, \"quoted\"", false, u"", u"C:\\a,b\\c.exe",
         u"C:\\a,b\\c.exe \"x, y\"", u"HKEY_CURRENT_USER\\Software\\Ormex\\run\\Disable\\hkcu",
         false, u"", WindowsSwitchDisabled, u"=Ormex, \"Ltd\"",
         u"Not verified: the chain ends at an untrusted root, \"Test CA\"", u"",
         u"runs from a folder any user can write to"},
        {Startup, u"line\r\nbreak\nand\rreturns", u"line\r\nbreak\nand\rreturns", true,
         u"two\nlines", u"", u"", u"C:\\Users\\\u00c5sa\\Start Menu\\Programs\\Startup",
         std::nullopt, u"", WindowsSwitchNone, u"", u"", u"", u""},
        {Task, u"\\Vexil\\\u65e5\u672c\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
         u"\u65e5\u672c\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", false,
         u"\u0417\u0430\u0434\u0430\u0447\u0430 \U0001F680", u"C:\\\u00fcber\\t.exe",
         u"C:\\\u00fcber\\t.exe ", u"\\Vexil\\\u65e5\u672c\u8a9e", true,
         u"0123456789abcdef0123456789abcdef01234567", WindowsSwitchNone, u"\u65e5\u672c \U0001F680",
         u"Not verified", u"C:\\\u00fcber\\t.dll", u"two\r\nlines"},
        {Service, u"VxSvc", u"  blanks at both ends  ", true, u"tab\there \\ backslash",
         u"C:\\Windows\\system32\\svchost.exe", u"C:\\Windows\\system32\\svchost.exe -k netsvcs",
         u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\VxSvc", true, u"",
         WindowsSwitchNone, u"", u"Unsigned", u"C:\\vx\\svc.dll", u""},
        {Service, u"", u"", false, u"", u"", u"", u"", std::nullopt, u"", WindowsSwitchNone, u"",
         u"Not checked", u"", u""},
    };
}

}  // namespace Security::Export::Testing
