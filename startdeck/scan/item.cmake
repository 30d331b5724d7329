# The startup item: a header-only record shared by the sources, the scan and the window.
add_library(vx_startup_item INTERFACE)
target_include_directories(vx_startup_item INTERFACE ${PROJECT_SOURCE_DIR})
