add_library(connview SHARED ${CMAKE_CURRENT_LIST_DIR}/network_record_impl.cpp)
target_compile_definitions(connview PRIVATE VX_CONNVIEW_BUILD)
target_include_directories(connview PUBLIC ${PROJECT_SOURCE_DIR})
# connview.dll, not libconnview.dll, beside netpane.exe.
set_target_properties(connview PROPERTIES PREFIX "" IMPORT_PREFIX "")
