if(WIN32)
    # The view's pieces, shared by connview.dll and its tests.
    add_library(connview_core OBJECT ${CMAKE_CURRENT_LIST_DIR}/conn_rows.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/connection_source.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/connection_view.cpp)
    target_include_directories(connview_core PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(connview_core PUBLIC vx_win iphlpapi comctl32)

    add_library(connview SHARED ${CMAKE_CURRENT_LIST_DIR}/network_record_impl.cpp)
    target_compile_definitions(connview PRIVATE VX_CONNVIEW_BUILD)
    target_include_directories(connview PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(connview PRIVATE connview_core)
    # connview.dll, not libconnview.dll, beside netpane.exe.
    set_target_properties(connview PROPERTIES PREFIX "" IMPORT_PREFIX "")

    # The exported class is compiled into the test too, so it runs without the DLL beside it.
    vx_add_test(connview_test ${CMAKE_CURRENT_LIST_DIR}/connection_view_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/conn_rows_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/network_record_impl.cpp
                LIBS connview_core ws2_32)
    target_compile_definitions(connview_test PRIVATE VX_CONNVIEW_BUILD)
else()
    add_library(connview_rows STATIC ${CMAKE_CURRENT_LIST_DIR}/conn_rows.cpp)
    target_include_directories(connview_rows PUBLIC ${PROJECT_SOURCE_DIR})
    vx_add_test(conn_rows_test ${CMAKE_CURRENT_LIST_DIR}/conn_rows_test.cpp LIBS connview_rows)
endif()
