# "More Info..." of the detection popup: the lookup page (vx/lookup) for the detected file.
if(WIN32)
    add_library(vx_more_info STATIC ${CMAKE_CURRENT_LIST_DIR}/more_info.cpp)
    target_link_libraries(vx_more_info PUBLIC vx_lookup)
    vx_add_test(more_info_test ${CMAKE_CURRENT_LIST_DIR}/more_info_test.cpp LIBS vx_more_info)
endif()
