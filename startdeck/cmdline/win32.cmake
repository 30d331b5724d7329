# Win32 platform for command-line resolution, and the resolution cases run on real files.
if(WIN32)
    add_library(vx_cmdline_win STATIC
        ${CMAKE_CURRENT_LIST_DIR}/win32_cmdline_env.cpp
        ${CMAKE_CURRENT_LIST_DIR}/folder_listing.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scan_resolve_context.cpp)
    target_link_libraries(vx_cmdline_win PUBLIC vx_cmdline_core vx_win shell32)

    vx_add_test(cmd_line_parser_win_test ${CMAKE_CURRENT_LIST_DIR}/cmd_line_parser_win_test.cpp
                LIBS vx_cmdline_win)
    # The scan's resolution context against the direct calls, on real files.
    vx_add_test(scan_resolve_context_test
                ${CMAKE_CURRENT_LIST_DIR}/scan_resolve_context_test.cpp LIBS vx_cmdline_win)
endif()
