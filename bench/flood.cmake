if(WIN32)
    # The list popup's dialog template comes from the program's resource script.
    add_executable(flood_bench ${CMAKE_CURRENT_LIST_DIR}/flood_bench.cpp
                               ${PROJECT_SOURCE_DIR}/alertpop/ui/alertpop.rc)
    target_link_libraries(flood_bench PRIVATE vx_dispatch vx_alert_ui vx_channel)
    set_target_properties(flood_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
    add_dependencies(flood_bench portsim_fltlib)
endif()
