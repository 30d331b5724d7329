# Signature checks of about 1,000 distinct startup files against the bare WinVerifyTrust calls
# they make (under Wine).
if(WIN32)
    add_executable(trust_bench ${CMAKE_CURRENT_LIST_DIR}/trust_bench.cpp)
    target_link_libraries(trust_bench PRIVATE vx_trust vx_trust_test_support vx_test_rig)
    target_link_options(trust_bench PRIVATE -municode)
    set_target_properties(trust_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_TEST_BIN})
    add_dependencies(trust_bench vx_trust_fixtures)
endif()
