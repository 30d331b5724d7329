// The machine's item operations: the operation classes of startdeck/sources. A family whose
// library is not part of the build fails (the row stays as it is).
#include "startdeck/scan/item_operations.h"

#ifdef VX_HAVE_RUNKEYS
#include "startdeck/sources/runkeys/reg_run_oper.h"
#endif
#ifdef VX_HAVE_FOLDERS
#include "startdeck/sources/folders/dir_run_oper.h"
#endif
#ifdef VX_HAVE_SERVICES
#include "startdeck/sources/services/service_oper.h"
#endif
#ifdef VX_HAVE_TASKS
#include "startdeck/sources/tasks/task_schedular_oper.h"
#endif

namespace Security {

namespace {

class MachineOperations final : public ItemOperations {
public:
#ifdef VX_HAVE_RUNKEYS
    bool DeleteRunValue(std::int32_t location, const std::wstring& name) override {
        return CRegRunOper().Delete(location, name) != FALSE;
    }
    bool DisableRunValue(std::int32_t& location, const std::wstring& name) override {
        return CRegRunOper().Disable(location, name) != FALSE;
    }
    bool EnableRunValue(std::int32_t& location, const std::wstring& name) override {
        return CRegRunOper().Enable(location, name) != FALSE;
    }
#else
    bool DeleteRunValue(std::int32_t, const std::wstring&) override {
        return false;
    }
    bool DisableRunValue(std::int32_t&, const std::wstring&) override {
        return false;
    }
    bool EnableRunValue(std::int32_t&, const std::wstring&) override {
        return false;
    }
#endif
#ifdef VX_HAVE_FOLDERS
    bool DeleteFolderFile(std::int32_t location, const std::wstring& path) override {
        return CDirRunOper().Delete(location, path) != FALSE;
    }
    bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring& path) override {
        return CDirRunOper().Change(enable ? TRUE : FALSE, location, path) != FALSE;
    }
#else
    bool DeleteFolderFile(std::int32_t, const std::wstring&) override {
        return false;
    }
    bool ChangeFolderFile(bool, std::int32_t&, std::wstring&) override {
        return false;
    }
#endif
#ifdef VX_HAVE_SERVICES
    bool RemoveService(const std::wstring& name) override {
        return ::RemoveService(name);
    }
    bool EnableService(const std::wstring& name, bool enable) override {
        return ::EnableService(name, enable);
    }
#else
    bool RemoveService(const std::wstring&) override {
        return false;
    }
    bool EnableService(const std::wstring&, bool) override {
        return false;
    }
#endif
#ifdef VX_HAVE_TASKS
    bool RemoveTask(const std::wstring& key, std::int32_t scheduler) override {
        return CTaskSchedularOper().RemoveTask(key.c_str(), scheduler);
    }
    bool EnableTask(const std::wstring& key, bool enable, std::int32_t scheduler) override {
        return CTaskSchedularOper().EnableTask(key.c_str(), enable ? TRUE : FALSE, scheduler);
    }
#else
    bool RemoveTask(const std::wstring&, std::int32_t) override {
        return false;
    }
    bool EnableTask(const std::wstring&, bool, std::int32_t) override {
        return false;
    }
#endif
};

}  // namespace

std::shared_ptr<ItemOperations> MakeMachineOperations() {
    return std::make_shared<MachineOperations>();
}

}  // namespace Security
