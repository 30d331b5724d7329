# Services: enumeration with configuration, service DLL and description; start-type switch and
# removal. Tests run against the real service manager of the rig's prefix, with a do-nothing
# service program as the running service.
if(WIN32)
    add_library(vx_services STATIC ${CMAKE_CURRENT_LIST_DIR}/services/service_enumer.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/services/service_oper.cpp)
    target_include_directories(vx_services PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vx_services PUBLIC vx_win advapi32 shlwapi)

    add_executable(vx_service_fixture ${CMAKE_CURRENT_LIST_DIR}/services/testdata/service_fixture.cpp)
    target_link_libraries(vx_service_fixture PRIVATE vx_win)
    set_target_properties(vx_service_fixture PROPERTIES OUTPUT_NAME service_fixture
                          RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})

    # Creating and removing fixture services; also used by the benchmark.
    add_library(vx_services_testutil STATIC ${CMAKE_CURRENT_LIST_DIR}/services/service_test_util.cpp)
    target_link_libraries(vx_services_testutil PUBLIC vx_win vx_test_rig)
    add_dependencies(vx_services_testutil vx_service_fixture)

    foreach(test service_enumer_test service_oper_test)
        vx_add_test(${test} ${CMAKE_CURRENT_LIST_DIR}/services/${test}.cpp
                    LIBS vx_services vx_services_testutil)
    endforeach()
endif()
