# The scan's machine sources and operations use the source libraries (startdeck/CMakeLists.txt
# includes sources/ after scan/, so they are known here).
if(WIN32)
    target_link_libraries(vx_startup_scan PUBLIC vx_runkeys vx_folders vx_services vx_tasks vx_other)

    # Clean and Change through the window against the machine of the rig's prefix, per family.
    foreach(family runkeys folders services tasks other)
        vx_add_test(machine_${family}_test ${CMAKE_CURRENT_LIST_DIR}/machine_${family}_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/startdeck.rc LIBS vx_startdeck_ui shlwapi)
    endforeach()
    target_link_libraries(machine_services_test PRIVATE vx_services_testutil)
    target_link_libraries(machine_tasks_test PRIVATE tasksim_client mstask ole32 uuid)
    add_dependencies(machine_tasks_test tasksim)
    # Programs with version resources for the descriptions of the other places.
    foreach(fixture same differ)
        add_dependencies(machine_other_test vx_description_fixture_${fixture})
    endforeach()
endif()
