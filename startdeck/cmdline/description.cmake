# File descriptions from version resources (Win32), with fixture modules that carry only a
# version resource each.
if(WIN32)
    add_library(vx_file_description STATIC ${CMAKE_CURRENT_LIST_DIR}/file_description.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/description_cache.cpp)
    target_include_directories(vx_file_description PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vx_file_description PUBLIC vx_cmdline_core version)

    set(VX_DESCRIPTION_FIXTURES
        same case differ product_only description_only neither second_translation
        other_codepage unterminated short_translation overlong_child layout16)
    set(VX_DESCRIPTION_TESTDATA ${CMAKE_CURRENT_LIST_DIR}/testdata)
    set(VX_DESCRIPTION_FIXTURE_DIR ${VX_TEST_BIN}/description_fixtures)

    vx_add_test(file_description_test ${CMAKE_CURRENT_LIST_DIR}/file_description_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/description_cache_test.cpp LIBS vx_file_description)

    # no_resource: the same module without any resource.
    foreach(fixture IN LISTS VX_DESCRIPTION_FIXTURES ITEMS no_resource)
        set(target vx_description_fixture_${fixture})
        if(fixture STREQUAL "no_resource")
            add_library(${target} MODULE ${VX_DESCRIPTION_TESTDATA}/fixture.c)
        else()
            add_library(${target} MODULE ${VX_DESCRIPTION_TESTDATA}/fixture.c
                                         ${VX_DESCRIPTION_TESTDATA}/${fixture}.rc)
        endif()
        set_target_properties(${target} PROPERTIES
            PREFIX "" OUTPUT_NAME ${fixture}
            LIBRARY_OUTPUT_DIRECTORY ${VX_DESCRIPTION_FIXTURE_DIR}
            RUNTIME_OUTPUT_DIRECTORY ${VX_DESCRIPTION_FIXTURE_DIR})
        add_dependencies(file_description_test ${target})
    endforeach()
endif()
