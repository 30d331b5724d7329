// The machine's item operations. Each family is wired to its operation class as that class
// joins the build; a family without one fails (the row stays as it is).
#include "startdeck/scan/item_operations.h"

namespace Security {

namespace {

class MachineOperations final : public ItemOperations {
public:
    bool DeleteRunValue(std::int32_t, const std::wstring&) override { return false; }
    bool DisableRunValue(std::int32_t&, const std::wstring&) override { return false; }
    bool EnableRunValue(std::int32_t&, const std::wstring&) override { return false; }
    bool DeleteFolderFile(std::int32_t, const std::wstring&) override { return false; }
    bool ChangeFolderFile(bool, std::int32_t&, std::wstring&) override { return false; }
    bool RemoveService(const std::wstring&) override { return false; }
    bool EnableService(const std::wstring&, bool) override { return false; }
    bool RemoveTask(const std::wstring&, std::int32_t) override { return false; }
    bool EnableTask(const std::wstring&, bool, std::int32_t) override { return false; }
};

}  // namespace

std::shared_ptr<ItemOperations> MakeMachineOperations() {
    return std::make_shared<MachineOperations>();
}

}  // namespace Security
