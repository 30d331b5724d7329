# A full scan of a seeded machine against the bare calls it makes (under Wine).
if(WIN32)
    add_executable(startdeck_scan_bench ${CMAKE_CURRENT_LIST_DIR}/startdeck_scan_bench.cpp
                                        ${PROJECT_SOURCE_DIR}/startdeck/ui/startdeck.rc)
    target_link_libraries(startdeck_scan_bench PRIVATE vx_startdeck_ui vx_export_commands
                                                       vx_test_rig mstask)
    target_link_options(startdeck_scan_bench PRIVATE -municode)
    set_target_properties(startdeck_scan_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
endif()
