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

# What a target sees: the include directories of the target and of everything it links, followed through
# the linked targets' own links, and the folders of those targets. Generator expressions of the link
# interface ($<LINK_ONLY:x>) count as the target they name.
function(_quillorbit_reach target)
    get_property(seen GLOBAL PROPERTY _QUILLORBIT_REACH_SEEN)
    if(target IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _QUILLORBIT_REACH_SEEN ${target})
    get_target_property(type ${target} TYPE)
    set(properties INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND properties INCLUDE_DIRECTORIES LINK_LIBRARIES)
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported)
        get_target_property(folder ${target} SOURCE_DIR)
        set_property(GLOBAL APPEND PROPERTY _QUILLORBIT_REACH_FOLDERS "${target}=${folder}")
    endif()
    foreach(property IN LISTS properties)
        get_target_property(values ${target} ${property})
        if(NOT values)
            continue()
        endif()
        foreach(value IN LISTS values)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" value "${value}")
            string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" value "${value}")
            if(property MATCHES "INCLUDE_DIRECTORIES")
                set_property(GLOBAL APPEND PROPERTY _QUILLORBIT_REACH_DIRS "${target}=${value}")
            elseif(TARGET ${value})
                _quillorbit_reach(${value})
            endif()
        endforeach()
    endforeach()
endfunction()

# Sets <dirs> and <folders> to "target=path" items of all that <target> reaches.
function(quillorbit_reached target dirs folders)
    set_property(GLOBAL PROPERTY _QUILLORBIT_REACH_SEEN "")
    set_property(GLOBAL PROPERTY _QUILLORBIT_REACH_DIRS "")
    set_property(GLOBAL PROPERTY _QUILLORBIT_REACH_FOLDERS "")
    _quillorbit_reach(${target})
    get_property(d GLOBAL PROPERTY _QUILLORBIT_REACH_DIRS)
    get_property(f GLOBAL PROPERTY _QUILLORBIT_REACH_FOLDERS)
    set(${dirs} "${d}" PARENT_SCOPE)
    set(${folders} "${f}" PARENT_SCOPE)
endfunction()

# The checks run once every area has been read, so that links to targets defined later are followed too.
function(_quillorbit_check_toolkit target)
    quillorbit_reached(${target} dirs folders)
    foreach(item IN LISTS dirs)
        if(item MATCHES "^([^=]*)=(.*(gtk-3|webkit).*)$")
            message(FATAL_ERROR "${target} must not see toolkit headers (${CMAKE_MATCH_2}, through ${CMAKE_MATCH_1})")
        endif()
    endforeach()
endfunction()

# A library whose headers and links must stay free of GTK and WebKit (base/, engine/ and shell/core/),
# including what reaches it through the libraries it links.
function(quillorbit_forbid_toolkit target)
    # A deferred call reads its arguments when it runs: the target's name goes in as it is now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _quillorbit_check_toolkit [[${target}]])")
endfunction()

function(_quillorbit_check_layer target layer)
    if(layer STREQUAL "base")
        set(forbidden engine shell)
    elseif(layer STREQUAL "engine")
        set(forbidden shell)
    elseif(layer STREQUAL "shell/core")
        set(forbidden shell/settings shell/script shell/host)
    elseif(layer STREQUAL "shell/settings")
        set(forbidden shell/script shell/host)
    elseif(layer STREQUAL "shell/script")
        set(forbidden shell/host)
    elseif(layer STREQUAL "shell/host")
        set(forbidden shell/script)
    else()
        message(FATAL_ERROR "quillorbit_layer: unknown layer ${layer}")
    endif()
    get_target_property(own ${target} SOURCE_DIR)
    quillorbit_reached(${target} dirs folders)
    foreach(item IN LISTS dirs folders)
        string(REGEX MATCH "^([^=]*)=(.*)$" matched "${item}")
        set(through "${CMAKE_MATCH_1}")
        set(path "${CMAKE_MATCH_2}")
        # A target's own folder is its layer; everything else it reaches must lie in a lower one.
        if(path STREQUAL own)
            continue()
        endif()
        file(RELATIVE_PATH relative "${QUILLORBIT_ROOT}" "${path}")
        foreach(folder IN LISTS forbidden)
            if(relative STREQUAL folder OR relative MATCHES "^${folder}/")
                message(FATAL_ERROR "${target} (${layer}) must not reach ${relative} (through ${through})")
            endif()
        endforeach()
    endforeach()
endfunction()

# The layers, lowest first: base (depends on nothing of ours), engine, shell. A target of a layer may
# include and link only what lies in the layers below it. Within the shell, shell/core lies below
# shell/settings, and both below the two halves, shell/script (the web process) and shell/host (the
# program), which never reach each other.
function(quillorbit_layer target layer)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _quillorbit_check_layer [[${target}]] [[${layer}]])")
endfunction()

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
