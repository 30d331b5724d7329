# netpane.exe: links connview.dll at load time and sits beside it in bin/.
add_library(vx_netpane STATIC ${CMAKE_CURRENT_LIST_DIR}/instance_mapping.cpp)
target_include_directories(vx_netpane PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vx_netpane PUBLIC vx_win)

add_executable(netpane WIN32
    ${CMAKE_CURRENT_LIST_DIR}/netpane_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_view_app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_view_dlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/netpane.rc)
target_link_libraries(netpane PRIVATE vx_netpane vx_ui connview ole32)
target_link_options(netpane PRIVATE -municode)

# Tests: a copy of netpane.exe beside a connview.dll that records every call.
set(VX_NETPANE_REC_DIR ${VX_TEST_BIN}/netpane-rec)
add_library(netpane_recording_connview SHARED ${CMAKE_CURRENT_LIST_DIR}/test/recording_connview.cpp)
target_compile_definitions(netpane_recording_connview PRIVATE VX_CONNVIEW_BUILD)
target_include_directories(netpane_recording_connview PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(netpane_recording_connview PROPERTIES
    OUTPUT_NAME connview PREFIX "" IMPORT_PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${VX_NETPANE_REC_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/netpane-rec)
add_custom_command(TARGET netpane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_NETPANE_REC_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:netpane> ${VX_NETPANE_REC_DIR}/netpane.exe)

# The window in process, with the program's resources and the recording view compiled in.
vx_add_test(netpane_dlg_test
    ${CMAKE_CURRENT_LIST_DIR}/network_view_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_view_dlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/netpane.rc
    ${CMAKE_CURRENT_LIST_DIR}/test/recording_connview.cpp
    LIBS vx_netpane vx_ui)
target_compile_definitions(netpane_dlg_test PRIVATE VX_CONNVIEW_BUILD)
# A small DLL that the test loads from a folder path longer than MAX_PATH.
add_dependencies(netpane_dlg_test netpane_recording_connview)
