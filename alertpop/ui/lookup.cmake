# The lookup page behind the detection popup's "More Info..." link.
add_library(vx_lookup_core STATIC ${CMAKE_CURRENT_LIST_DIR}/lookup_page.cpp)
target_include_directories(vx_lookup_core PUBLIC ${PROJECT_SOURCE_DIR})
vx_add_test(lookup_page_test ${CMAKE_CURRENT_LIST_DIR}/lookup_page_test.cpp LIBS vx_lookup_core)

if(WIN32)
    add_library(vx_lookup STATIC ${CMAKE_CURRENT_LIST_DIR}/lookup_page_win.cpp)
    target_link_libraries(vx_lookup PUBLIC vx_lookup_core vx_hashcalc vx_win shell32 advapi32)

    # The sparse test file's digest from coreutils' sha1sum, made at build time (it hashes
    # 4 GiB of zeros: about ten seconds).
    set(VX_SPARSE_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/sparse_file.h)
    add_custom_command(
        OUTPUT ${VX_SPARSE_HEADER}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make_sparse_digest.sh ${VX_SPARSE_HEADER}
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_sparse_digest.sh
        COMMENT "SHA-1 of the sparse test file from sha1sum"
        VERBATIM)
    vx_add_test(lookup_page_win_test ${CMAKE_CURRENT_LIST_DIR}/lookup_page_win_test.cpp
                ${VX_SPARSE_HEADER} LIBS vx_lookup)
    target_include_directories(lookup_page_win_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endif()
