# A full scan of a seeded machine against the bare calls it makes (under Wine), once every
# source family is part of the build.
if(WIN32 AND TARGET vx_runkeys AND TARGET vx_folders AND TARGET vx_services AND TARGET vx_tasks)
    add_executable(startdeck_scan_bench ${CMAKE_CURRENT_LIST_DIR}/startdeck_scan_bench.cpp
                                        ${PROJECT_SOURCE_DIR}/startdeck/ui/startdeck.rc)
    target_link_libraries(startdeck_scan_bench PRIVATE vx_startdeck_ui vx_test_rig mstask)
    target_link_options(startdeck_scan_bench PRIVATE -municode)
    set_target_properties(startdeck_scan_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
endif()
