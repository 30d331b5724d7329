# Run keys: live values, the store's disabled values with 360safe's import, the moves between
# them, and Windows' own startup switches (read only). The text checks on 360safe's data are portable and tested natively too.
vx_add_test(rem_prefix_test ${CMAKE_CURRENT_LIST_DIR}/runkeys/rem_prefix_test.cpp
            LIBS vx_startup_item)

if(WIN32)
    set(dir ${CMAKE_CURRENT_LIST_DIR}/runkeys)
    add_library(vx_runkeys STATIC
        ${dir}/run_reg_enumer.cpp ${dir}/zx_run_reg_enumer.cpp
        ${dir}/reg_run_oper.cpp ${dir}/reg_value_ops.cpp ${dir}/startup_approved.cpp)
    target_include_directories(vx_runkeys PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vx_runkeys PUBLIC vx_startup_item vx_win shlwapi)

    vx_add_test(runkeys_test
        ${dir}/run_reg_enumer_test.cpp ${dir}/reg_run_oper_test.cpp
        ${dir}/zx_run_reg_enumer_test.cpp ${dir}/startup_approved_test.cpp
        LIBS vx_runkeys)
endif()
