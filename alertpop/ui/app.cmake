# The alert program: dispatcher (portable), process pieces and the program itself.
add_library(vx_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp)
target_link_libraries(vx_dispatch PUBLIC vx_channel_core)
vx_add_test(dispatcher_test ${CMAKE_CURRENT_LIST_DIR}/dispatcher_test.cpp LIBS vx_dispatch)

if(WIN32)
    add_library(vx_alert_process STATIC
        ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
        ${CMAKE_CURRENT_LIST_DIR}/restart.cpp
        ${CMAKE_CURRENT_LIST_DIR}/liveness.cpp)
    target_link_libraries(vx_alert_process PUBLIC vx_channel vx_win)
endif()

if(WIN32)
    add_executable(alertpop WIN32
        ${CMAKE_CURRENT_LIST_DIR}/alertpop_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_pop_dlg.cpp
        ${VX_ALERTPOP_RC})
    target_link_libraries(alertpop PRIVATE vx_alert_ui vx_more_info vx_dispatch vx_alert_process)
    target_link_options(alertpop PRIVATE -municode)
    # The end-to-end tests start it next to the driver stand-in's fltlib.dll shim.
    add_custom_command(TARGET alertpop POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_TEST_BIN}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:alertpop> ${VX_TEST_BIN}/alertpop.exe)
endif()
