// driversim: stands in for the filter driver. Serves the port over named pipes, plays a
// scenario script and prints every event as one JSON line.
//
//   driversim.exe [--port \Name] SCENARIO_FILE
//
// Exit code 0 when every expectation held, 1 when one failed, 2 for a bad command line or
// scenario.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "portsim/driversim/events.h"
#include "portsim/driversim/runner.h"
#include "portsim/driversim/scenario.h"
#include "portsim/sim/port_sim_server.h"
#include "vx/win/scoped_handle.h"

namespace {

using VX::Win::UniqueHandle;
using VX::Win::UniqueLocalBlock;

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;
// Small enough that an accepted size fits the DWORD that ReadFile takes, so one call can read the
// whole file.
constexpr DWORD kMaxScript = 16 * 1024 * 1024;

int Usage() {
    std::fputs("usage: driversim.exe [--port \\Name] SCENARIO_FILE\n", stderr);
    return kBadInput;
}

// False when the file can't be opened, measured or read, or is larger than kMaxScript. An empty
// file is a success with empty text.
bool ReadWholeFile(const std::wstring& path, std::string& text) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxScript) {
        return false;
    }
    text.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() &&
        !::ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
        return false;
    }
    // ReadFile may deliver fewer bytes than asked for; the padding zeros past them are cut off, or
    // they would reach the parser as script text.
    text.resize(read);
    return true;
}

}  // namespace

int main() {
    // Lines end in LF only, whoever reads them.
    _setmode(_fileno(stdout), _O_BINARY);

    int argc = 0;
    // The argument strings live inside this block, so it has to outlast the loop that reads argv.
    UniqueLocalBlock argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    auto argv = static_cast<LPWSTR*>(argvBlock.Get());
    if (argv == nullptr) {
        return Usage();
    }
    std::wstring port = L"\\VexilAntiVirus_ALERT";
    std::wstring scriptPath;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        // A trailing --port without a value fails this test, then the next one because of its
        // dash, and ends in the usage text. So does a second script path.
        if (arg == L"--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (scriptPath.empty() && !arg.empty() && arg[0] != L'-') {
            scriptPath = arg;
        } else {
            return Usage();
        }
    }
    if (scriptPath.empty()) {
        return Usage();
    }

    std::string text;
    if (!ReadWholeFile(scriptPath, text)) {
        std::fprintf(stderr, "driversim: cannot read %ls (error %lu)\n", scriptPath.c_str(),
                     ::GetLastError());
        return kBadInput;
    }
    // The whole script is parsed before the port is served, so a malformed scenario stops before a
    // client can connect.
    PortSim::Scenario::ParseResult script = PortSim::Scenario::Parse(text);
    if (!script.error.empty()) {
        std::fprintf(stderr, "%ls:%d: %s\n", scriptPath.c_str(), script.errorLine,
                     script.error.c_str());
        return kBadInput;
    }

    PortSim::PortSimServer server(port);
    // A reader of stdout gets a result line even when no step could run.
    if (!server.Start()) {
        std::fprintf(stderr, "driversim: cannot serve port %ls (error %lu)\n", port.c_str(),
                     ::GetLastError());
        std::puts(PortSim::Events::ResultJson(false).c_str());
        return kFailed;
    }
    // Declared after the server and so destroyed before it: the runner's thread uses the server
    // until it is joined.
    PortSim::ScenarioRunner runner(server, stdout);
    return runner.Run(script.steps) ? kPassed : kFailed;
}
