// The operations Clean and Change dispatch to, by kind and location of an item. The default
// set (MakeMachineOperations) calls the operation classes of startdeck/sources. A failed
// operation leaves its cause, where it knows one, in the calling thread's last error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Security {

class ItemOperations {
public:
    virtual ~ItemOperations() = default;

    // Run values: `location` is updated in place on success.
    virtual bool DeleteRunValue(std::int32_t location, const std::wstring& name) = 0;
    virtual bool DisableRunValue(std::int32_t& location, const std::wstring& name) = 0;
    virtual bool EnableRunValue(std::int32_t& location, const std::wstring& name) = 0;
    // Startup-folder files: `location` and `path` name the file's new place on success.
    virtual bool DeleteFolderFile(std::int32_t location, const std::wstring& path) = 0;
    virtual bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring& path) = 0;
    virtual bool RemoveService(const std::wstring& name) = 0;
    virtual bool EnableService(const std::wstring& name, bool enable) = 0;
    // Called on a task-operation thread of their own, which the caller waits for.
    virtual bool RemoveTask(const std::wstring& key, std::int32_t scheduler) = 0;
    virtual bool EnableTask(const std::wstring& key, bool enable, std::int32_t scheduler) = 0;
};

std::shared_ptr<ItemOperations> MakeMachineOperations();

}  // namespace Security
