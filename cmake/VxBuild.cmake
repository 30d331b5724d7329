# Compiler settings and test helpers shared by every folder.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Tests, the driver stand-in and its shim live apart from the programs.
set(VX_TEST_BIN ${CMAKE_BINARY_DIR}/bin/test)

add_compile_options(-Wall -Wextra -Werror)

if(WIN32)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    # The .exe files must run without extra runtime DLLs.
    add_link_options(-static -static-libgcc -static-libstdc++)
else()
    set(VX_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${VX_SANITIZE})
    add_link_options(${VX_SANITIZE})
endif()

# vx_add_test(NAME SOURCES... [LIBS ...]) - one test binary, one ctest entry.
# Windows: runs under Wine in a disposable prefix (cmake/wine-run.sh) with the rig's guard.
# Native: runs on the host under the sanitizers.
function(vx_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
    if(WIN32)
        target_link_libraries(${name} PRIVATE vx_test_rig ${T_LIBS})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # Screenshots and other things a person looks at afterwards.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/artifacts)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "VX_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts")
endfunction()
