#include "startdeck/sources/tasks/task_interface_choice.h"

TaskReading TaskReadingFor(std::uint32_t majorVersion) {
    if (majorVersion == 5) {
        return TaskReading::V1Only;
    }
    // Windows 10 and 11 report major 10 to a program that declares them in its manifest.
    if (majorVersion >= 6) {
        return TaskReading::V2ThenV1;
    }
    return TaskReading::None;
}

TaskInterface ChooseTaskInterface(TaskOperation operation, std::uint32_t majorVersion,
                                  std::int32_t scheduler) {
    if (operation == TaskOperation::Clean) {
        if (scheduler == TASK_API_V1) {
            return TaskInterface::V1File;
        }
        return scheduler == TASK_API_V2 ? TaskInterface::V2 : TaskInterface::None;
    }
    switch (TaskReadingFor(majorVersion)) {
        case TaskReading::V1Only:
            return TaskInterface::V1;
        case TaskReading::V2ThenV1:
            return scheduler == TASK_API_V2 ? TaskInterface::V2 : TaskInterface::V1;
        case TaskReading::None:
            break;
    }
    return TaskInterface::None;
}
