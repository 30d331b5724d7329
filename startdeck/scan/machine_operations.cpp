// The machine's item operations: the operation classes of startdeck/sources.
#include "startdeck/scan/item_operations.h"

#include "startdeck/sources/runkeys/reg_run_oper.h"
#include "startdeck/sources/folders/dir_run_oper.h"
#include "startdeck/sources/services/service_oper.h"
#include "startdeck/sources/tasks/task_schedular_oper.h"

namespace Security {

namespace {

class MachineOperations final : public ItemOperations {
public:
    bool DeleteRunValue(std::int32_t location, const std::wstring& name) override {
        return CRegRunOper().Delete(location, name) != FALSE;
    }
    bool DisableRunValue(std::int32_t& location, const std::wstring& name) override {
        return CRegRunOper().Disable(location, name) != FALSE;
    }
    bool EnableRunValue(std::int32_t& location, const std::wstring& name) override {
        return CRegRunOper().Enable(location, name) != FALSE;
    }
    bool DeleteFolderFile(std::int32_t location, const std::wstring& path) override {
        return CDirRunOper().Delete(location, path) != FALSE;
    }
    bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring& path) override {
        return CDirRunOper().Change(enable ? TRUE : FALSE, location, path) != FALSE;
    }
    bool RemoveService(const std::wstring& name) override { return ::RemoveService(name); }
    bool EnableService(const std::wstring& name, bool enable) override {
        return ::EnableService(name, enable);
    }
    bool RemoveTask(const std::wstring& key, std::int32_t scheduler) override {
        return CTaskSchedularOper().RemoveTask(key.c_str(), scheduler);
    }
    bool EnableTask(const std::wstring& key, bool enable, std::int32_t scheduler) override {
        return CTaskSchedularOper().EnableTask(key.c_str(), enable ? TRUE : FALSE, scheduler);
    }
};

}  // namespace

std::shared_ptr<ItemOperations> MakeMachineOperations() {
    return std::make_shared<MachineOperations>();
}

}  // namespace Security
