# The scan thread, its sources seam and the item actions (Win32).
if(WIN32)
    add_library(vx_startup_scan STATIC
        ${CMAKE_CURRENT_LIST_DIR}/startup_speed_thread.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startup_speed_impl.cpp
        ${CMAKE_CURRENT_LIST_DIR}/item_facts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/item_checks.cpp
        ${CMAKE_CURRENT_LIST_DIR}/item_where.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows_switch_table.cpp
        ${CMAKE_CURRENT_LIST_DIR}/machine_sources.cpp
        ${CMAKE_CURRENT_LIST_DIR}/machine_operations.cpp)
    target_link_libraries(vx_startup_scan PUBLIC
        vx_startup_item vx_threading vx_cmdline_win vx_file_description vx_file_read
        vx_trust)

    vx_add_test(startup_scan_test
        ${CMAKE_CURRENT_LIST_DIR}/startup_speed_thread_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/item_actions_test.cpp
        LIBS vx_startup_scan)
    # The checks' worker over the programs signed at build time.
    vx_add_test(item_checks_test ${CMAKE_CURRENT_LIST_DIR}/item_checks_test.cpp
                LIBS vx_startup_scan vx_trust_test_support)
endif()
if(WIN32)
    # Modules with version resources, for the descriptions of built items.
    foreach(fixture same differ)
        add_dependencies(startup_scan_test vx_description_fixture_${fixture})
    endforeach()
endif()
