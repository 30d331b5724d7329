# The startup item's place comparison, on both sides.
vx_add_test(startup_item_test ${CMAKE_CURRENT_LIST_DIR}/startup_item_test.cpp
            LIBS vx_startup_item)
# Which entries start for the whole machine, on both sides.
vx_add_test(machine_wide_test ${CMAKE_CURRENT_LIST_DIR}/machine_wide_test.cpp
            LIBS vx_startup_item)
