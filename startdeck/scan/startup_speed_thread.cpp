#include "startdeck/scan/startup_speed_thread.h"

#include <windows.h>

#include <utility>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/description_cache.h"
#include "startdeck/cmdline/no_case_less.h"
#include "startdeck/cmdline/scan_resolve_context.h"
#include "startdeck/fileread/file_read_guard.h"
#include "startdeck/scan/item_facts.h"
#include "vx/win/srw_lock.h"
#include "vx/win/u16.h"

namespace Security {

namespace {

std::wstring FileNameOfPath(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsBlank(const std::wstring& text) {
    return text.find_first_not_of(L" \t") == std::wstring::npos;
}

using VX::CmdLine::CScanResolveContext;

// The executable a command line starts. A blank line starts nothing: the parser's
// fallback (the first argument as CommandLineToArgvW splits it) would name this program.
std::wstring ResolvePath(const std::wstring& commandLine, CScanResolveContext& context) {
    if (IsBlank(commandLine)) {
        return {};
    }
    VX::CmdLine::CRunoptCmdLineParser parser(context);
    return VX::Win::ToWide(parser.GetPath(VX::Win::ToU16(commandLine).c_str()));
}

// Value names and file names compare as the registry and the file system compare them:
// App and app, Tool.lnk and tool.lnk are one name.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return VX::CmdLine::NoCaseLess::Same(a, b);
}

// A disabled entry is hidden while its live counterpart of the same name exists.
bool HiddenByLive(const RunRecord& disabled, const std::vector<RunRecord>& live) {
    for (const RunRecord& entry : live) {
        if (isSameStartupPlace(entry.location, disabled.location) &&
            SameName(entry.name, disabled.name)) {
            return true;
        }
    }
    return false;
}

bool HiddenByLive(const FolderRecord& disabled, const std::vector<FolderRecord>& live) {
    const std::wstring name = FileNameOfPath(disabled.path);
    for (const FolderRecord& entry : live) {
        if (isSameStartupPlace(entry.location, disabled.location) &&
            SameName(FileNameOfPath(entry.path), name)) {
            return true;
        }
    }
    return false;
}

StartupItem FolderItem(const FolderRecord& record, bool enabled) {
    StartupItem item;
    item.enabled = enabled;
    item.name = FileNameOfPath(record.path);
    item.displayName = item.name;
    item.path = record.path;  // the file itself, not resolved
    item.target = record.target;
    item.commandLine = record.target + L" " + record.arguments;
    item.kind = Startup;
    item.location = record.location;
    return item;
}

StartupItem RunItem(const RunRecord& record, bool enabled, CScanResolveContext& context) {
    StartupItem item;
    item.enabled = enabled;
    item.name = record.name;
    item.displayName = record.name;
    item.commandLine = record.command;
    item.path = ResolvePath(record.command, context);
    item.kind = Startup;
    item.location = record.location;
    item.alsoIn360Store = record.alsoIn360Store;
    return item;
}

StartupItem TaskItem(const TaskRecord& record, CScanResolveContext& context) {
    StartupItem item;
    item.enabled = record.enabled;
    item.name = record.key;
    item.displayName = record.displayName;
    item.commandLine = record.commandLine;
    item.path = ResolvePath(record.program, context);
    item.description = record.description;
    item.kind = Task;
    item.schedulerVersion = record.scheduler;
    return item;
}

StartupItem ServiceItem(const ServiceRecord& record, CScanResolveContext& context) {
    StartupItem item;
    item.enabled = record.startType <= SERVICE_AUTO_START;
    item.name = record.name;
    item.displayName = record.displayName;
    item.commandLine = record.serviceDll.empty() ? record.imagePath : record.serviceDll;
    item.path = ResolvePath(item.commandLine, context);
    item.description = record.description;
    item.kind = Service;
    return item;
}

// A program from one of the other places: resolved and described as a Run value, listed only.
// It shows its value's text and resolves to what that starts.
StartupItem OtherItem(const OtherRecord& record, CScanResolveContext& context) {
    StartupItem item;
    item.enabled = true;
    item.name = record.name;
    item.displayName = record.name;
    item.commandLine = record.command;
    item.path = ResolvePath(record.launch.empty() ? record.command : record.launch, context);
    item.kind = Other;
    item.where = record.where;  // whether its file is missing is filled on delivery
    return item;
}

}  // namespace

StartupSpeedThread::StartupSpeedThread(std::shared_ptr<SourceSet> sources)
    : sources_(std::move(sources)) {}

StartupSpeedThread::~StartupSpeedThread() {
    abandon();
    join();
}

bool StartupSpeedThread::start() {
    if (running()) {
        return false;
    }
    abandoned_.store(false);
    return ThreadIf::start();
}

std::atomic<long> StartupSpeedThread::liveScans_{0};

namespace {
// Entry numbers of all scans of the process: a check's answer names its entry by it.
std::atomic<std::int32_t> g_lastSerial{0};
}  // namespace

void StartupSpeedThread::abandon() {
    VX::Win::ExclusiveLock hold(callbackLock_);
    abandoned_.store(true);
}

bool StartupSpeedThread::Deliver(StartupItem& item, ItemFacts& facts,
                                 VX::CmdLine::CDescriptionCache& descriptions, bool machineRun32) {
    if (Stopped()) {
        return false;
    }
    facts.Fill(item, machineRun32);
    descriptions.Fill(item.path, item.description);
    item.serial = g_lastSerial.fetch_add(1) + 1;
    VX::Win::ExclusiveLock hold(callbackLock_);
    if (Stopped()) {
        return false;
    }
    if (const ItemCallback callback = itemCallback_.load()) {
        callback(&item);
    }
    // After the row: its check answers later, on the checks' worker.
    if (checks_) {
        checks_->Queue(item);
    }
    return true;
}

void StartupSpeedThread::Finish() {
    VX::Win::ExclusiveLock hold(callbackLock_);
    if (abandoned_.load()) {
        return;
    }
    if (const FinishedCallback callback = finishedCallback_.load()) {
        callback();
    }
}

void StartupSpeedThread::run() {
    liveScans_.fetch_add(1);
    std::shared_ptr<SourceSet> sources = sources_;
    if (!sources) {
        sources = MakeMachineSources();
    }
    const std::uint64_t checkScan = checks_ ? checks_->BeginScan() : 0;
    if (sources) {
        RunSources(*sources);
    }
    Finish();
    if (checks_) {
        checks_->EndScan(checkScan);
    }
    liveScans_.fetch_sub(1);
}

void StartupSpeedThread::RunSources(SourceSet& sources) {
    // Before each source: the gate, and the end of a stopped or abandoned scan.
    auto enter = [&](Source source) {
        if (Stopped()) {
            return false;
        }
        sources.BeforeSource(source, abandoned_);
        return !Stopped();
    };

    // What this scan learns of the file system: each folder listed once, each file's
    // description read once. The next scan starts afresh.
    CScanResolveContext context;
    // Version resources are read on the guard's worker: a file that is no file on a disk, or
    // whose read stalls, leaves its entries without a description.
    FileRead::FileReadGuard reads;
    VX::CmdLine::CDescriptionCache descriptions(
        [&reads](const std::wstring& path, std::wstring& description) {
            FileRead::DescribeFile(reads, path, description);
        });
    ItemFacts facts(sources, context);
    auto deliver = [&](StartupItem&& item) { return Deliver(item, facts, descriptions); };

    std::vector<FolderRecord> liveFiles;
    if (!enter(Source::LiveFolders))
        return;
    bool delivering = true;
    const bool listed = sources.LiveFolderFilesEach(liveFiles, [&](const FolderRecord& record) {
        delivering = deliver(FolderItem(record, true));
        return delivering;
    });
    if (!delivering)
        return;
    if (!listed)
        liveFiles.clear();

    if (!enter(Source::DisabledFolders))
        return;
    std::vector<FolderRecord> disabledFiles;
    if (sources.DisabledFolderFiles(disabledFiles)) {
        for (const FolderRecord& record : disabledFiles) {
            if (HiddenByLive(record, liveFiles))
                continue;
            if (!deliver(FolderItem(record, false)))
                return;
        }
    }

    if (!enter(Source::LiveRunValues))
        return;
    std::vector<RunRecord> liveValues;
    if (sources.LiveRunValues(liveValues)) {
        for (const RunRecord& record : liveValues) {
            if (!deliver(RunItem(record, true, context)))
                return;
        }
    } else {
        liveValues.clear();
    }

    if (!enter(Source::DisabledRunValues))
        return;
    std::vector<RunRecord> disabledValues;
    if (sources.DisabledRunValues(disabledValues)) {
        for (const RunRecord& record : disabledValues) {
            if (HiddenByLive(record, liveValues))
                continue;
            if (!deliver(RunItem(record, false, context)))
                return;
        }
    }

    if (!enter(Source::Tasks))
        return;
    std::vector<TaskRecord> tasks;
    sources.Tasks(tasks);
    for (const TaskRecord& record : tasks) {
        if (!deliver(TaskItem(record, context)))
            return;
    }

    if (!enter(Source::Services))
        return;
    std::vector<ServiceRecord> services;
    if (sources.Services(services)) {
        for (const ServiceRecord& record : services) {
            if (!deliver(ServiceItem(record, context)))
                return;
        }
    }

    if (!enter(Source::OtherPlaces))
        return;
    std::vector<OtherRecord> others;
    if (sources.OtherPlaces(others)) {
        for (const OtherRecord& record : others) {
            StartupItem item = OtherItem(record, context);
            if (!Deliver(item, facts, descriptions, record.machineRun32))
                return;
        }
    }
}

}  // namespace Security
