# startdeck.exe: the startup manager window over the scan (Win32).
if(WIN32)
    add_library(vx_startdeck_ui STATIC
        ${CMAKE_CURRENT_LIST_DIR}/item_outbox.cpp
        ${CMAKE_CURRENT_LIST_DIR}/item_rows.cpp
        ${CMAKE_CURRENT_LIST_DIR}/optimize_dlg.cpp
        ${CMAKE_CURRENT_LIST_DIR}/optimize_app.cpp
        ${CMAKE_CURRENT_LIST_DIR}/row_menu.cpp
        ${CMAKE_CURRENT_LIST_DIR}/row_shell.cpp
        ${CMAKE_CURRENT_LIST_DIR}/look_up_runner.cpp
        ${CMAKE_CURRENT_LIST_DIR}/row_text.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_text.cpp)
    target_link_libraries(vx_startdeck_ui PUBLIC vx_startup_scan vx_ui vx_lookup)

    add_executable(startdeck WIN32
        ${CMAKE_CURRENT_LIST_DIR}/startdeck_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc)
    target_link_libraries(startdeck PRIVATE vx_startdeck_ui ole32)
    target_link_options(startdeck PRIVATE -municode)

    # Test copy for the end-to-end tests: the same program with the scan gate, the report
    # of live item copies and the record of what it would start (startdeck-gated\startdeck.exe
    # beside the test binaries).
    add_executable(startdeck_gated WIN32
        ${CMAKE_CURRENT_LIST_DIR}/startdeck_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/test/gated_sources.cpp
        ${CMAKE_CURRENT_LIST_DIR}/test/launch_recorder.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc)
    target_compile_definitions(startdeck_gated PRIVATE VX_STARTDECK_TEST_HOOKS)
    target_link_libraries(startdeck_gated PRIVATE vx_startdeck_ui ole32)
    target_link_options(startdeck_gated PRIVATE -municode)
    set_target_properties(startdeck_gated PROPERTIES
        OUTPUT_NAME startdeck RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN}/startdeck-gated)

    # The window in process, with the program's resources, over seeded sources.
    vx_add_test(startdeck_dlg_test
        ${CMAKE_CURRENT_LIST_DIR}/optimize_dlg_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc
        LIBS vx_startdeck_ui)
    # Its status line, row colours, tooltips, context menu and Path column.
    vx_add_test(startdeck_window_test
        ${CMAKE_CURRENT_LIST_DIR}/optimize_dlg_window_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc
        LIBS vx_startdeck_ui)
    # Its Publisher column and Hide Windows entries over programs signed at build time.
    vx_add_test(startdeck_trust_window_test
        ${CMAKE_CURRENT_LIST_DIR}/optimize_dlg_trust_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc
        LIBS vx_startdeck_ui vx_trust_test_support)
endif()

# The demo machine scripts/run seeds into its prefix once.
if(WIN32)
    add_executable(startdeck_demo_seed ${CMAKE_CURRENT_LIST_DIR}/demo/demo_seed.cpp)
    target_link_libraries(startdeck_demo_seed PRIVATE vx_win mstask shlwapi shell32 ole32 uuid
                                                      crypt32)
    # The signed programs its entries with a publisher start.
    add_dependencies(startdeck_demo_seed vx_trust_fixtures)
    target_link_options(startdeck_demo_seed PRIVATE -municode)
    set_target_properties(startdeck_demo_seed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
endif()
