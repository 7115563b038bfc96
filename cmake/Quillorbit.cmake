# Shared helpers for the areas' CMakeLists.

set(QUILLORBIT_ROOT "${CMAKE_SOURCE_DIR}")
set(QUILLORBIT_TEST_DESKTOP "${CMAKE_SOURCE_DIR}/scripts/test-desktop")
set(QUILLORBIT_PYTHON "/usr/bin/python3")

# quillorbit_add_gtest(name SOURCES a.cpp ... LIBS lib ... [TIMEOUT s] [LABELS l ...])
# A GoogleTest executable registered with ctest as one test per case.
function(quillorbit_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${name} PRIVATE QUILLORBIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QUILLORBIT_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# A library whose include paths must stay free of GTK and WebKit (engine/ and shell/core/).
function(quillorbit_forbid_toolkit target)
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    if(dirs)
        foreach(dir IN LISTS dirs)
            if(dir MATCHES "gtk-3|webkit")
                message(FATAL_ERROR "${target} must not see toolkit headers (${dir})")
            endif()
        endforeach()
    endif()
endfunction()
include(GoogleTest)

# quillorbit_add_desktop_test(name [DESKTOP args...] COMMAND cmd args... [TIMEOUT s])
# A test that runs inside a fresh test desktop (X server, window manager, tray, Secret Service).
function(quillorbit_add_desktop_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "DESKTOP;COMMAND;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${QUILLORBIT_TEST_DESKTOP} run ${ARG_DESKTOP} -- ${ARG_COMMAND})
    # Each test has a desktop of its own (display, runtime directory, keyring, free ports), so they run
    # side by side. The program, its web process and the X server keep about three cores busy, and the
    # tests' input is timing-sensitive on a starved machine: ctest -j N runs at most N/3 of them at
    # once, and one at a time where N is 3 or less.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS desktop PROCESSORS 3)
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()
