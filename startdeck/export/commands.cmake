# The commands without a window (Win32): startdeck.exe /export, /compare and /?, in the
# program and in its test copy.
if(WIN32)
    set(dir ${CMAKE_CURRENT_LIST_DIR})
    add_library(vx_export_commands STATIC
        ${dir}/console_output.cpp ${dir}/file_hash_cache.cpp ${dir}/export_scan.cpp
        ${dir}/export_rows.cpp ${dir}/file_replacement.cpp ${dir}/export_commands.cpp)
    target_link_libraries(vx_export_commands PUBLIC
        vx_export_files vx_entry_trust vx_startup_scan vx_dir_file_list vx_hashcalc vx_win shell32)
    foreach(program startdeck startdeck_gated)
        target_link_libraries(${program} PRIVATE vx_export_commands)
    endforeach()
    vx_add_test(export_commands_test ${dir}/export_commands_test.cpp LIBS vx_export_commands)
    vx_add_test(export_rows_test ${dir}/export_rows_test.cpp LIBS vx_export_commands)
endif()
