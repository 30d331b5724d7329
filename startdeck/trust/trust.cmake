# Which startup files to trust: Authenticode signatures (the file's own, then the system's
# catalogs), the file a host program (rundll32, scripts, msiexec ...) really runs, and a
# cache of checks per file version.
set(dir ${CMAKE_CURRENT_LIST_DIR})

# What a host program runs: portable, tested on both sides.
add_library(vx_host_program STATIC ${dir}/argument_split.cpp ${dir}/host_program.cpp)
target_include_directories(vx_host_program PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vx_host_program PUBLIC vx_cmdline_core)
vx_add_test(host_program_test ${dir}/host_program_test.cpp LIBS vx_host_program)

# What a signature says about an entry: the checked file, the texts, the notable rows.
add_library(vx_entry_trust STATIC ${dir}/entry_trust.cpp)
target_include_directories(vx_entry_trust PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vx_entry_trust PUBLIC vx_host_program vx_startup_item)
vx_add_test(entry_trust_test ${dir}/entry_trust_test.cpp LIBS vx_entry_trust)
if(WIN32)
    # The machine's writable folders: known folders and temp, Windows only.
    target_sources(vx_entry_trust PRIVATE ${dir}/writable_folders.cpp)
    target_link_libraries(vx_entry_trust PUBLIC vx_win)
    vx_add_test(writable_folders_win_test ${dir}/writable_folders_win_test.cpp
                LIBS vx_entry_trust)
endif()

if(WIN32)
    add_library(vx_trust STATIC
        ${dir}/file_stamp.cpp ${dir}/signature_cache.cpp ${dir}/signature_check.cpp
        ${dir}/signature_reason.cpp
        ${dir}/system_trust_calls.cpp)
    target_include_directories(vx_trust PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vx_trust PUBLIC vx_entry_trust vx_file_read vx_win wintrust crypt32)

    # Programs signed at build time with throw-away certificates (never in the sources).
    set(fixtures ${VX_TEST_BIN}/trust_fixtures)
    add_executable(vx_trust_fixture_program ${dir}/testdata/fixture_program.c)
    set_target_properties(vx_trust_fixture_program PROPERTIES
        OUTPUT_NAME unsigned RUNTIME_OUTPUT_DIRECTORY ${fixtures})
    add_custom_command(
        OUTPUT ${fixtures}/trusted.exe ${fixtures}/untrusted.exe ${fixtures}/expired.exe
               ${fixtures}/test_root.der
        COMMAND bash ${dir}/test/make_signed_fixtures.sh $<TARGET_FILE:vx_trust_fixture_program>
                ${fixtures}
        DEPENDS ${dir}/test/make_signed_fixtures.sh vx_trust_fixture_program
        COMMENT "Signing the trust test programs")
    add_custom_target(vx_trust_fixtures DEPENDS ${fixtures}/trusted.exe)

    add_library(vx_trust_test_support STATIC ${dir}/test/signed_fixtures.cpp)
    target_link_libraries(vx_trust_test_support PUBLIC vx_trust vx_test_rig)
    add_dependencies(vx_trust_test_support vx_trust_fixtures)

    vx_add_test(host_program_win_test ${dir}/host_program_win_test.cpp
                LIBS vx_host_program vx_cmdline_win)

    vx_add_test(signature_check_test ${dir}/signature_check_test.cpp
                LIBS vx_trust_test_support)
    vx_add_test(signature_cache_test ${dir}/signature_cache_test.cpp LIBS vx_trust_test_support)
endif()
