# The scan's machine sources and operations use the source libraries that are part of the
# build (startdeck/CMakeLists.txt includes sources/ after scan/, so they are known here).
if(WIN32)
    foreach(family runkeys folders services tasks)
        if(TARGET vx_${family})
            string(TOUPPER ${family} upper)
            target_link_libraries(vx_startup_scan PUBLIC vx_${family})
            target_compile_definitions(vx_startup_scan PRIVATE VX_HAVE_${upper})
        endif()
    endforeach()
endif()

# Clean and Change through the window against the machine of the rig's prefix, per family.
if(WIN32)
    foreach(family runkeys folders services tasks)
        if(TARGET vx_${family})
            vx_add_test(machine_${family}_test ${CMAKE_CURRENT_LIST_DIR}/machine_${family}_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc LIBS vx_startdeck_ui shlwapi)
        endif()
    endforeach()
    if(TARGET machine_services_test)
        target_link_libraries(machine_services_test PRIVATE vx_services_testutil)
    endif()
    if(TARGET machine_tasks_test)
        target_link_libraries(machine_tasks_test PRIVATE mstask ole32 uuid)
    endif()
endif()
