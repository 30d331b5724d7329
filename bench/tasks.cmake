# Scheduled-task listing against the bare platform calls it makes (under Wine, with tasksim).
if(WIN32)
    add_executable(tasks_bench ${CMAKE_CURRENT_LIST_DIR}/tasks_bench.cpp)
    target_link_libraries(tasks_bench PRIVATE vx_tasks tasksim_client vx_test_rig)
    set_target_properties(tasks_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
    add_dependencies(tasks_bench tasksim)
endif()
