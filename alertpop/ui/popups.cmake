# The detection popup, the list popup and their slide animation; the program's resources.
if(WIN32)
    # The resource script goes into the program (and into the popup tests, whose templates
    # come from it).
    set(VX_ALERTPOP_RC ${CMAKE_CURRENT_LIST_DIR}/alertpop.rc)

    add_library(vx_alert_ui STATIC
        ${CMAKE_CURRENT_LIST_DIR}/slide.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alert_popup.cpp
        ${CMAKE_CURRENT_LIST_DIR}/list_popup.cpp
        ${CMAKE_CURRENT_LIST_DIR}/sorted_rows.cpp)
    target_link_libraries(vx_alert_ui PUBLIC vx_ui vx_channel vx_protection)

    set(_vx_popup_test_libs vx_alert_ui portsim_sim)
    vx_add_test(slide_test ${CMAKE_CURRENT_LIST_DIR}/slide_test.cpp LIBS vx_alert_ui)
    vx_add_test(alert_popup_test
        ${CMAKE_CURRENT_LIST_DIR}/alert_popup_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/popup_test_util.cpp
        ${VX_ALERTPOP_RC}
        LIBS ${_vx_popup_test_libs})
    # The one run with the product's sixty seconds, apart so it overlaps the others.
    vx_add_test(alert_popup_timeout_test
        ${CMAKE_CURRENT_LIST_DIR}/alert_popup_timeout_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/popup_test_util.cpp
        ${VX_ALERTPOP_RC}
        LIBS ${_vx_popup_test_libs} TIMEOUT 180)
    vx_add_test(list_popup_test
        ${CMAKE_CURRENT_LIST_DIR}/list_popup_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/popup_test_util.cpp
        ${VX_ALERTPOP_RC}
        LIBS ${_vx_popup_test_libs})
    foreach(_t alert_popup_test alert_popup_timeout_test)
        if(TARGET portsim_fltlib)
            add_dependencies(${_t} portsim_fltlib)
        endif()
    endforeach()
endif()
