# Scheduled tasks: listing through Task Scheduler 2.0 and 1.0, enable/disable/remove, and the
# tasks 360safe disabled. The interface choice and the key split are portable.
set(VX_TASKS_DIR ${CMAKE_CURRENT_LIST_DIR}/tasks)

add_library(vx_task_rules STATIC ${VX_TASKS_DIR}/task_interface_choice.cpp
                                 ${VX_TASKS_DIR}/task_key_split.cpp)
target_include_directories(vx_task_rules PUBLIC ${PROJECT_SOURCE_DIR})
vx_add_test(task_rules_test ${VX_TASKS_DIR}/task_rules_test.cpp LIBS vx_task_rules)

if(WIN32)
    add_library(vx_tasks STATIC
        ${VX_TASKS_DIR}/safe360_tasks.cpp
        ${VX_TASKS_DIR}/task_operation_request.cpp
        ${VX_TASKS_DIR}/task_schedular_enumer.cpp
        ${VX_TASKS_DIR}/task_schedular_oper.cpp
        ${VX_TASKS_DIR}/task_scheduler_v1.cpp
        ${VX_TASKS_DIR}/task_scheduler_v2.cpp
        ${VX_TASKS_DIR}/windows_folder.cpp
        ${VX_TASKS_DIR}/windows_version.cpp)
    target_link_libraries(vx_tasks PUBLIC vx_task_rules vx_dir_file_list vx_win shlwapi)

    # Lists the tasks in a child process (the Windows version a prefix reports is read at
    # process start), one record per line.
    add_executable(task_list_probe ${VX_TASKS_DIR}/testdata/task_list_probe.cpp
                                   ${VX_TASKS_DIR}/testdata/task_list_probe.rc)
    target_link_libraries(task_list_probe PRIVATE vx_tasks)
    set_target_properties(task_list_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})

    vx_add_test(task_sources_test
        ${VX_TASKS_DIR}/task_fixture.cpp
        ${VX_TASKS_DIR}/task_schedular_enumer_test.cpp
        ${VX_TASKS_DIR}/task_schedular_oper_test.cpp
        ${VX_TASKS_DIR}/safe360_tasks_test.cpp
        LIBS vx_tasks tasksim_client)
    add_dependencies(task_sources_test task_list_probe tasksim)
    # Tree descriptions leave the trailing fields of a task at their defaults.
    target_compile_options(task_sources_test PRIVATE -Wno-missing-field-initializers)
endif()
