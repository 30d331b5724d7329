# The other places programs start from: RunOnce and its kin, the 32-bit Run keys, Winlogon,
# Image File Execution Options, BootExecute, the logon script, Active Setup. Listed only.
if(WIN32)
    set(dir ${CMAKE_CURRENT_LIST_DIR}/other)
    add_library(vx_other STATIC
        ${dir}/other_enumer.cpp ${dir}/reg_key_reader.cpp ${dir}/program_list.cpp)
    target_include_directories(vx_other PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vx_other PUBLIC vx_win advapi32)

    vx_add_test(other_test ${dir}/other_enumer_test.cpp ${dir}/reg_key_reader_test.cpp
                LIBS vx_other)
endif()
