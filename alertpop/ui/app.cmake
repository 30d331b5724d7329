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
