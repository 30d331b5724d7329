// Lists the scheduled tasks into the file named by its argument (an ASCII path), one "<scheduler>
// <key>" line per record, so that a test can list them under the Windows version a new process
// gets.
#include <windows.h>

#include <cstdio>

#include "startdeck/sources/tasks/task_schedular_enumer.h"
#include "startdeck/sources/tasks/windows_version.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    CTaskSchedularEnumer enumer;
    enumer.EnumOnThread();
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        return 3;
    }
    std::fprintf(out, "%lu\n", WindowsMajorVersion());
    for (std::size_t i = 0; i < enumer.GetCount(); ++i) {
        const TaskInfo& task = enumer.GetTask(i);
        std::fprintf(out, "%d %ls\n", static_cast<int>(task.scheduler), task.key.c_str());
    }
    std::fclose(out);
    return 0;
}
