// What an entry's signature says about the entry: the file whose signature counts (through
// the in-memory file system) and the notes the rules give, each rule firing and the
// near-misses that must not.
#include "startdeck/trust/entry_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "startdeck/cmdline/fake_cmdline_env.h"

namespace Security::Trust {
namespace {

std::string Narrow(std::wstring_view s) {
    std::string out;
    for (const wchar_t c : s) {
        out += (c > 0 && c < 0x80) ? char(c) : '?';
    }
    return out;
}

const std::wstring kSys = L"C:\\Windows\\system32\\";

class CheckedFileTest : public ::testing::Test {
protected:
    CheckedFileTest() {
        for (const char16_t* file :
             {u"C:\\Windows\\system32\\rundll32.exe", u"C:\\Windows\\system32\\cmd.exe",
              u"C:\\Windows\\system32\\wscript.exe", u"C:\\Windows\\system32\\shell32.dll",
              u"C:\\Windows\\system32\\notepad.exe", u"C:\\Program Files\\App Dir\\x.dll",
              u"C:\\Program Files\\App Dir\\tool.exe", u"C:\\Scripts\\start.bat",
              u"C:\\Scripts\\start cmd.bat", u"C:\\Users\\me\\a.vbs", u"C:\\Temp\\rundll32.exe",
              u"C:\\Temp\\helper.dll"}) {
            env_.AddFile(file);
        }
        env_.AddDirectory(u"C:\\Program Files\\App Dir");
    }
    VX::CmdLine::TestUtil::FakeCmdLineEnv env_;
};

struct CheckedCase {
    const char* what;
    StartupItem item;
    std::wstring checkedFile;
    std::wstring host;
};

StartupItem Entry(std::int32_t kind, std::int32_t location, std::wstring path,
                  std::wstring commandLine, std::wstring target = {}) {
    StartupItem item;
    item.kind = kind;
    item.location = location;
    item.path = std::move(path);
    item.commandLine = std::move(commandLine);
    item.target = std::move(target);
    return item;
}

TEST_F(CheckedFileTest, TheFileWhoseSignatureCounts) {
    const std::wstring lnk = L"C:\\Users\\me\\Start Menu\\Programs\\Startup\\App.lnk";
    const CheckedCase cases[] = {
        {"a plain program is itself",
         Entry(Startup, HkcuRun, L"C:\\Program Files\\App Dir\\tool.exe",
               L"\"C:\\Program Files\\App Dir\\tool.exe\" /min"),
         L"C:\\Program Files\\App Dir\\tool.exe", L""},
        {"rundll32 with a DLL",
         Entry(Startup, HklmRun, kSys + L"rundll32.exe",
               L"rundll32.exe \"C:\\Program Files\\App Dir\\x.dll\",Start"),
         L"C:\\Program Files\\App Dir\\x.dll", L"rundll32.exe"},
        {"rundll32 named in full, a system DLL without extension",
         Entry(Task, 0, kSys + L"rundll32.exe",
               L"C:\\Windows\\System32\\rundll32.exe shell32,Control_RunDLL"),
         kSys + L"shell32.dll", L"rundll32.exe"},
        {"cmd /c with a script",
         Entry(Startup, HklmRun, kSys + L"cmd.exe", L"cmd /c \"C:\\Scripts\\start cmd.bat\""),
         L"C:\\Scripts\\start cmd.bat", L"cmd.exe"},
        {"cmd /c with a script, as a service's image path",
         Entry(Service, 0, kSys + L"cmd.exe",
               L"%SystemRoot%\\system32\\cmd.exe /c C:\\Scripts\\start.bat"),
         L"C:\\Scripts\\start.bat", L"cmd.exe"},
        {"a host whose argument is not there",
         Entry(Startup, HkcuRun, kSys + L"rundll32.exe", L"rundll32.exe missing.dll,Run"), L"",
         L"rundll32.exe"},
        {"a host with no argument",
         Entry(Startup, HkcuRun, kSys + L"rundll32.exe", L"rundll32.exe"), L"", L"rundll32.exe"},
        {"cmd running a command, no file",
         Entry(Startup, HkcuRun, kSys + L"cmd.exe", L"cmd.exe /c echo hello"), L"", L"cmd.exe"},
        {"a rundll32.exe outside the system folder is no host",
         Entry(Startup, HkcuRun, L"C:\\Temp\\rundll32.exe",
               L"C:\\Temp\\rundll32.exe C:\\Temp\\helper.dll,Run"),
         L"C:\\Temp\\rundll32.exe", L""},
        {"a service DLL is itself",
         Entry(Service, 0, L"C:\\Program Files\\App Dir\\x.dll",
               L"C:\\Program Files\\App Dir\\x.dll"),
         L"C:\\Program Files\\App Dir\\x.dll", L""},
        {"a command line that resolves to another file gives the host no arguments",
         Entry(Other, 0, kSys + L"rundll32.exe", L"||rundll32.exe C:\\Temp\\helper.dll,Run"), L"",
         L"rundll32.exe"},
        {"nothing resolved: nothing to check", Entry(Startup, HkcuRun, L"", L"  "), L"", L""},
        {"a shortcut to a program is its target",
         Entry(Startup, UserStartup, lnk, L"C:\\Program Files\\App Dir\\tool.exe -x",
               L"C:\\Program Files\\App Dir\\tool.exe"),
         L"C:\\Program Files\\App Dir\\tool.exe", L""},
        {"a shortcut to a script host is the script",
         Entry(Startup, CommonStartup, lnk, kSys + L"wscript.exe //B \"C:\\Users\\me\\a.vbs\"",
               kSys + L"wscript.exe"),
         L"C:\\Users\\me\\a.vbs", L"wscript.exe"},
        {"a shortcut to rundll32 with a DLL",
         Entry(Startup, UserStartup, lnk, kSys + L"rundll32.exe C:\\Temp\\helper.dll,Run",
               kSys + L"rundll32.exe"),
         L"C:\\Temp\\helper.dll", L"rundll32.exe"},
        {"a shortcut to a host, without arguments",
         Entry(Startup, UserStartup, lnk, kSys + L"cmd.exe ", kSys + L"cmd.exe"), L"", L"cmd.exe"},
        {"a file in a startup folder that is no shortcut is itself",
         Entry(Startup, UserStartup, L"C:\\Users\\me\\Startup\\run.bat", L" "),
         L"C:\\Users\\me\\Startup\\run.bat", L""},
    };
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.what);
        StartupItem item = c.item;
        item.host = L"stale";
        item.checkedFile = L"stale";
        FillCheckedFile(item, env_);
        EXPECT_EQ(Narrow(item.checkedFile), Narrow(c.checkedFile));
        EXPECT_EQ(Narrow(item.host), Narrow(c.host));
    }
}

TEST_F(CheckedFileTest, AnEntryThatStartsNoHostTouchesNoFile) {
    StartupItem item = Entry(Startup, HkcuRun, L"C:\\Program Files\\App Dir\\tool.exe",
                             L"\"C:\\Program Files\\App Dir\\tool.exe\" /min");
    env_.probes.clear();
    FillCheckedFile(item, env_);
    EXPECT_EQ(item.checkedFile, L"C:\\Program Files\\App Dir\\tool.exe");
    EXPECT_TRUE(env_.probes.empty());
}

// ---- the notes ----

const WritableFolders kFolders = {
    {L"C:\\Users\\Public\\", L"C:\\Users\\me", L"C:\\Windows\\Temp", L"C:\\Temp\\"},
    {L"C:\\ProgramData"},
};

constexpr wchar_t kHklm[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\";
constexpr wchar_t kIfeo[] =
    L"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\";

constexpr wchar_t kWritable[] = L", in a folder any user can write, started for the whole machine";

struct NoteCase {
    const char* what;
    std::int32_t kind;
    std::int32_t location;
    std::wstring where;
    std::wstring checkedFile;
    SignatureState state;
    std::wstring notes;
};

TEST(JudgeItemTest, Notes) {
    using S = SignatureState;
    const std::wstring hklm = kHklm;
    const std::wstring ifeo = hklm + kIfeo;
    const std::wstring winlogon = L"Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
    const std::wstring unsignedWritable = std::wstring(L"Unsigned") + kWritable;
    const std::wstring notVerifiedWritable = std::wstring(L"Not verified") + kWritable;
    const std::wstring cmd = kSys + L"cmd.exe";
    const NoteCase cases[] = {
        // A file that is not verified, in a writable folder, started for the whole machine.
        {"machine Run value from Users\\Public", Startup, HklmRun, L"", L"C:\\Users\\Public\\x.exe",
         S::Unsigned, unsignedWritable},
        {"a service from Windows\\Temp", Service, 0, L"", L"C:\\Windows\\Temp\\svc.exe",
         S::NotVerified, notVerifiedWritable},
        {"a task from the profile", Task, 0, L"", L"C:\\Users\\me\\AppData\\x.exe", S::Unsigned,
         unsignedWritable},
        {"a disabled machine Run value", Startup, HklmRunDisabled, L"", L"C:\\Temp\\x.exe",
         S::Unsigned, unsignedWritable},
        {"the common startup folder's store", Startup, CommonStartupDisabled, L"",
         L"C:\\Temp\\a\\b\\x.exe", S::Unsigned, unsignedWritable},
        {"a task directly in ProgramData", Task, 0, L"", L"C:\\ProgramData\\x.exe", S::Unsigned,
         unsignedWritable},
        {"a machine value of the other places", Other, 0,
         hklm + L"Microsoft\\Windows\\CurrentVersion\\RunOnce\\x", L"C:\\Temp\\x.exe", S::Unsigned,
         unsignedWritable},
        {"case, \\\\?\\ and '/' aside", Startup, HklmRun, L"", L"\\\\?\\c:/windows/TEMP/X.EXE",
         S::Unsigned, unsignedWritable},
        {"\"..\" folded", Startup, HklmRun, L"", L"C:\\Windows\\..\\Temp\\x.exe", S::Unsigned,
         unsignedWritable},
        // ... and the near-misses.
        {"a user's Run value from Temp", Startup, HkcuRun, L"", L"C:\\Temp\\x.exe", S::Unsigned,
         L""},
        {"the user's startup folder", Startup, UserStartup, L"", L"C:\\Temp\\x.exe", S::Unsigned,
         L""},
        {"a user value of the other places", Other, 0,
         L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\x",
         L"C:\\Temp\\x.exe", S::Unsigned, L""},
        {"a verified file in Temp", Service, 0, L"", L"C:\\Temp\\x.exe", S::Verified, L""},
        {"a file not checked in Temp", Service, 0, L"", L"C:\\Temp\\x.exe", S::NotChecked, L""},
        {"Publicity is not Public", Startup, HklmRun, L"", L"C:\\Users\\Publicity\\x.exe",
         S::Unsigned, L""},
        {"Temp.old is not Temp", Service, 0, L"", L"C:\\Windows\\Temp.old\\x.exe", S::Unsigned,
         L""},
        {"below ProgramData, not directly in it", Task, 0, L"", L"C:\\ProgramData\\App\\x.exe",
         S::Unsigned, L""},
        {"the folder itself", Service, 0, L"", L"C:\\Temp", S::Unsigned, L""},
        {"\"..\" out of Temp", Service, 0, L"", L"C:\\Temp\\..\\Windows\\x.exe", S::Unsigned, L""},
        {"Program Files", Service, 0, L"", L"C:\\Program Files\\App\\x.exe", S::Unsigned, L""},

        // An image debugger on a program of the logon screen, whatever its signature.
        {"a debugger on sethc.exe", Other, 0, ifeo + L"sethc.exe\\Debugger", cmd, S::Verified,
         L"Runs in place of sethc.exe, which the logon screen can start"},
        {"a debugger on Utilman.exe, 32-bit view", Other, 0,
         hklm + L"WOW6432Node\\" + kIfeo + L"Utilman.exe\\Debugger", L"C:\\Tools\\dbg.exe",
         S::Unsigned, L"Runs in place of Utilman.exe, which the logon screen can start"},
        {"a debugger on osk.exe that is not there", Other, 0, ifeo + L"OSK.EXE\\debugger", L"",
         S::NotChecked, L"Runs in place of OSK.EXE, which the logon screen can start"},
        {"a debugger on notepad.exe", Other, 0, ifeo + L"notepad.exe\\Debugger",
         L"C:\\Tools\\dbg.exe", S::Unsigned, L""},
        {"another value of sethc.exe's key", Other, 0, ifeo + L"sethc.exe\\GlobalFlag",
         L"C:\\Tools\\dbg.exe", S::Unsigned, L""},
        {"a silent-exit monitor of sethc.exe", Other, 0,
         hklm + L"Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\sethc.exe\\"
                L"MonitorProcess",
         L"C:\\Tools\\dbg.exe", S::Unsigned, L""},
        {"a debugger and a writable folder", Other, 0, ifeo + L"magnify.exe\\Debugger",
         L"C:\\Temp\\m.exe", S::NotVerified,
         notVerifiedWritable + L"; Runs in place of magnify.exe, which the logon screen can start"},

        // Winlogon, AppInit_DLLs and BootExecute starting a file that is not verified.
        {"Winlogon's Userinit", Other, 0, hklm + winlogon + L"Userinit",
         L"C:\\Program Files\\App\\init.exe", S::Unsigned,
         L"Unsigned, started by Winlogon at every logon"},
        {"the user's Winlogon Shell", Other, 0,
         L"HKEY_CURRENT_USER\\SOFTWARE\\" + winlogon + L"Shell", L"C:\\Program Files\\App\\s.exe",
         S::NotVerified, L"Not verified, started by Winlogon at every logon"},
        {"Winlogon and a writable folder", Other, 0, hklm + winlogon + L"Shell",
         L"C:\\Users\\Public\\s.exe", S::Unsigned,
         unsignedWritable + L"; Unsigned, started by Winlogon at every logon"},
        {"AppInit_DLLs, 32-bit view", Other, 0,
         hklm + L"WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows\\AppInit_DLLs",
         L"C:\\Program Files\\App\\hook.dll", S::NotVerified,
         L"Not verified, loaded into every program that loads user32"},
        {"BootExecute", Other, 0,
         L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\BootExecute",
         kSys + L"native.exe", S::Unsigned,
         L"Unsigned, run by the session manager before Windows starts"},
        {"a verified Winlogon helper", Other, 0, hklm + winlogon + L"Userinit",
         L"C:\\Program Files\\App\\init.exe", S::Verified, L""},
        {"a Winlogon helper not checked", Other, 0, hklm + winlogon + L"Userinit",
         L"C:\\Program Files\\App\\init.exe", S::NotChecked, L""},
        {"a Winlogon host that runs no file", Other, 0, hklm + winlogon + L"Userinit", L"",
         S::Unsigned, L""},
        {"the Windows key's Load value", Other, 0,
         L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows\\Load",
         L"C:\\Program Files\\App\\x.exe", S::Unsigned, L""},
        {"a Run value named Winlogon", Startup, HkcuRun,
         L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\x",
         L"C:\\Program Files\\App\\x.exe", S::Unsigned, L""},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        StartupItem item;
        item.kind = c.kind;
        item.location = c.location;
        item.where = c.where;
        item.checkedFile = c.checkedFile;
        Signature signature;
        signature.state = c.state;
        const ItemTrust trust = JudgeItem(item, signature, kFolders);
        EXPECT_EQ(Narrow(trust.notes), Narrow(c.notes));
    }
}

TEST(JudgeItemTest, WindowsEntryAndTheSignaturesFields) {
    StartupItem item;
    item.kind = Service;
    item.checkedFile = kSys + L"svchost.exe";
    Signature windows;
    windows.state = SignatureState::Verified;
    windows.publisher = L"Microsoft Windows";
    windows.microsoftRoot = true;
    windows.windowsPublisher = true;

    ItemTrust trust = JudgeItem(item, windows, kFolders);
    EXPECT_EQ(trust.signature, SignatureVerified);
    EXPECT_EQ(trust.publisher, L"Microsoft Windows");
    EXPECT_TRUE(trust.windowsEntry);
    EXPECT_TRUE(trust.notes.empty());

    Signature other = windows;
    other.windowsPublisher = false;
    EXPECT_FALSE(JudgeItem(item, other, kFolders).windowsEntry);
    other = windows;
    other.microsoftRoot = false;
    EXPECT_FALSE(JudgeItem(item, other, kFolders).windowsEntry);
    other = windows;
    other.state = SignatureState::NotVerified;
    other.reason = L"the certificate has expired";
    trust = JudgeItem(item, other, kFolders);
    EXPECT_FALSE(trust.windowsEntry);
    EXPECT_EQ(trust.signature, SignatureNotVerified);
    EXPECT_EQ(trust.reason, L"the certificate has expired");

    // Windows' own cmd.exe as the debugger of sethc.exe: notable, so never hidden.
    StartupItem backdoor;
    backdoor.kind = Other;
    backdoor.where = kHklm + std::wstring(kIfeo) + L"sethc.exe\\Debugger";
    backdoor.checkedFile = kSys + L"cmd.exe";
    trust = JudgeItem(backdoor, windows, kFolders);
    EXPECT_FALSE(trust.notes.empty());
    EXPECT_FALSE(trust.windowsEntry);

    StartupItem nothingChecked = item;  // a host whose arguments name no file
    nothingChecked.checkedFile.clear();
    nothingChecked.host = L"cmd.exe";
    EXPECT_FALSE(JudgeItem(nothingChecked, windows, kFolders).windowsEntry);
}

TEST(JudgeItemTest, WritableFolders) {
    const WritableFolders folders = {{L"\\\\?\\C:\\Users\\", L"c:\\windows\\temp\\\\"},
                                     {L"C:\\ProgramData\\"}};
    struct Case {
        std::wstring file;
        bool writable;
    };
    const Case cases[] = {
        {L"C:\\Users\\me\\x.exe", true},
        {L"C:\\USERS\\Public\\Documents\\x.exe", true},
        {L"C:\\Windows\\Temp\\x.exe", true},
        {L"C:\\ProgramData\\x.exe", true},
        {L"\\\\?\\C:\\ProgramData\\x.exe", true},
        {L"C:\\ProgramData\\Vendor\\x.exe", false},
        {L"C:\\ProgramDataX\\x.exe", false},
        {L"C:\\UsersX\\me\\x.exe", false},
        {L"C:\\Users", false},
        {L"C:\\Users\\", false},
        {L"C:\\Windows\\x.exe", false},
        {L"D:\\Users\\me\\x.exe", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.file));
        EXPECT_EQ(InWritableFolder(c.file, folders), c.writable);
    }
    EXPECT_FALSE(InWritableFolder(L"C:\\Users\\me\\x.exe", {}));
    EXPECT_FALSE(InWritableFolder(L"C:\\x.exe", {{L""}, {L""}}));
}

TEST(EntryTrustTexts, PublisherAndSignature) {
    ItemTrust trust;
    EXPECT_EQ(PublisherText(trust), L"");
    EXPECT_EQ(SignatureText(trust), L"");
    trust.publisher = L"Vendor";
    trust.signature = SignatureVerified;
    EXPECT_EQ(PublisherText(trust), L"(Verified) Vendor");
    EXPECT_EQ(SignatureText(trust), L"Verified");
    trust.signature = SignatureNotVerified;
    trust.reason = L"the chain ends in an untrusted root";
    EXPECT_EQ(PublisherText(trust), L"(Not verified) Vendor");
    EXPECT_EQ(SignatureText(trust), L"Not verified: the chain ends in an untrusted root");
    trust.signature = SignatureUnsigned;
    EXPECT_EQ(PublisherText(trust), L"");
    EXPECT_EQ(SignatureText(trust), L"Unsigned");
    trust.signature = SignatureNotChecked;
    EXPECT_EQ(SignatureText(trust), L"Not checked");
}

}  // namespace
}  // namespace Security::Trust
