// The machine's sources: the enumerators of startdeck/sources, read into the scan's records.
// A family of sources whose library is not part of the build lists nothing (the build says
// which are through VX_HAVE_* definitions).
#include "startdeck/scan/source_set.h"

#include <windows.h>

#include <utility>

#ifdef VX_HAVE_RUNKEYS
#include "startdeck/sources/runkeys/run_reg_enumer.h"
#include "startdeck/sources/runkeys/zx_run_reg_enumer.h"
#endif
#ifdef VX_HAVE_FOLDERS
#include "startdeck/sources/folders/run_dir_enumer.h"
#include "startdeck/sources/folders/zx_run_dir_enumer.h"
#endif
#ifdef VX_HAVE_SERVICES
#include "startdeck/sources/services/service_enumer.h"
#endif
#ifdef VX_HAVE_TASKS
#include "startdeck/sources/tasks/task_schedular_enumer.h"
#endif

namespace Security {

namespace {

#ifdef VX_HAVE_FOLDERS
template <class Enumer>
bool ReadFolderFiles(Enumer& enumer, std::vector<FolderRecord>& out) {
    if (!enumer.Enumerate()) {
        return false;
    }
    out.reserve(enumer.GetCount());
    for (size_t i = 0; i < enumer.GetCount(); ++i) {
        const RunDirEntry& e = enumer.GetEntry(i);
        out.push_back({e.path, e.target, e.arguments, e.location});
    }
    return true;
}
#endif

#ifdef VX_HAVE_RUNKEYS
template <class Enumer>
bool ReadRunValues(Enumer& enumer, std::vector<RunRecord>& out) {
    if (!enumer.Enumerate()) {
        return false;
    }
    out.reserve(enumer.GetCount());
    for (size_t i = 0; i < enumer.GetCount(); ++i) {
        const RunRegEntry& e = enumer.GetEntry(i);
        out.push_back({e.name, e.command, e.location, e.alsoIn360Store != 0});
    }
    return true;
}
#endif

class MachineSources final : public SourceSet {
public:
    bool LiveFolderFiles(std::vector<FolderRecord>& out) override {
#ifdef VX_HAVE_FOLDERS
        CRunDirEnumer enumer;
        return ReadFolderFiles(enumer, out);
#else
        (void)out;
        return false;
#endif
    }

    bool DisabledFolderFiles(std::vector<FolderRecord>& out) override {
#ifdef VX_HAVE_FOLDERS
        CZxRunDirEnumer enumer;
        return ReadFolderFiles(enumer, out);
#else
        (void)out;
        return false;
#endif
    }

    bool LiveRunValues(std::vector<RunRecord>& out) override {
#ifdef VX_HAVE_RUNKEYS
        CRunRegEnumer enumer;
        return ReadRunValues(enumer, out);
#else
        (void)out;
        return false;
#endif
    }

    bool DisabledRunValues(std::vector<RunRecord>& out) override {
#ifdef VX_HAVE_RUNKEYS
        CZxRunRegEnumer enumer;
        return ReadRunValues(enumer, out);
#else
        (void)out;
        return false;
#endif
    }

    // The scheduler's interfaces want COM on a thread of their own: the enumeration runs on a
    // short-lived thread that this one waits for; its records are read whatever it returned.
    void Tasks(std::vector<TaskRecord>& out) override {
#ifdef VX_HAVE_TASKS
        CTaskSchedularEnumer enumer;
        enumer.EnumOnThread();
        out.reserve(enumer.GetCount());
        for (size_t i = 0; i < enumer.GetCount(); ++i) {
            const TaskInfo& t = enumer.GetTask(i);
            out.push_back({t.enabled != FALSE, t.displayName, t.key, t.program, t.commandLine,
                           t.description, t.scheduler});
        }
#else
        (void)out;
#endif
    }

    // Enum closes the manager handle itself: it takes the one owner.
    bool Services(std::vector<ServiceRecord>& out) override {
#ifdef VX_HAVE_SERVICES
        VX::Win::UniqueServiceHandle manager(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        if (!manager) {
            return false;
        }
        CServiceEnumer enumer;
        if (!enumer.Enum(std::move(manager))) {
            return false;
        }
        out.reserve(enumer.GetCount());
        for (size_t i = 0; i < enumer.GetCount(); ++i) {
            const ServiceInfo& s = enumer.GetAt(i);
            const QUERY_SERVICE_CONFIGW* config = s.Config();
            out.push_back({s.name, s.serviceDll, s.description, s.DisplayName(), s.ImagePath(),
                           config != nullptr ? config->dwStartType : SERVICE_DISABLED});
        }
        return true;
#else
        (void)out;
        return false;
#endif
    }
};

}  // namespace

std::unique_ptr<SourceSet> MakeMachineSources() {
    return std::make_unique<MachineSources>();
}

}  // namespace Security
