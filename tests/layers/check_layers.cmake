# The program's parts stand on each other one way: the shell above the converter and pictures,
# the converter above pictures and the platform, pictures above dialogs, dialogs above the
# platform; the shared state is theirs, and only the shell knows the web page. The programs'
# entries (shell/entries: the desktop's, the page's, the film's, the wall's) stand above them all,
# and no part includes them. The program's parts see the platform through its interface alone:
# the headers at the top of src/platform. Inside the platform no file includes one of a higher
# layer: core at the bottom, devices and files above it (neither includes the other), services on
# top. A header at the top of src/platform is an interface and belongs to the layer that
# implements it. Run as cmake -DSOURCE_DIR=... -P.
cmake_minimum_required(VERSION 3.20)

# What each part may include besides its own files.
set(part_entries shell convert pictures dialogs state platform)
set(part_shell convert pictures dialogs state platform)
set(part_convert pictures platform)
set(part_pictures dialogs state platform)
set(part_dialogs state platform)
set(part_state "")
set(part_platform "")
set(page_header platform/page.h)

function(part_of path out)
    if(path MATCHES "^shared_state\\.")
        set(${out} state PARENT_SCOPE)
    elseif(path MATCHES "^shell/entries/")
        set(${out} entries PARENT_SCOPE)
    elseif(path MATCHES "^(shell|convert|pictures|dialogs|platform)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${out} unknown PARENT_SCOPE)
    endif()
endfunction()

set(interface_layers
    cp437.h=core numbers.h=core screen_format.h=core version.h=core
    display.h=devices page.h=devices
    driver_file.h=files files.h=files gif_file.h=files host_files.h=files png_file.h=files
    replace_file.h=files
    film.h=services graph.h=services keyboard.h=services memory.h=services mouse.h=services
    platform.h=services process.h=services classroom.h=services recording.h=services)
set(rank_core 0)
set(rank_devices 1)
set(rank_files 1)
set(rank_services 2)

function(layer_of path out)
    if(path MATCHES "^([a-z_]+)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
    endif()
    foreach(entry ${interface_layers})
        if(entry MATCHES "^${path}=(.+)$")
            set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} unknown PARENT_SCOPE)
endfunction()

# What is wrong, if anything, with an include of a platform file that is in a layer; both paths
# are below src/platform.
function(check_layer file included out)
    layer_of(${file} layer)
    layer_of(${included} included_layer)
    if(included_layer STREQUAL "unknown")
        set(${out} "  platform/${file} includes ${included}, which is in no layer\n" PARENT_SCOPE)
    elseif(rank_${included_layer} GREATER rank_${layer} OR
           (rank_${included_layer} EQUAL rank_${layer} AND NOT included_layer STREQUAL layer))
        set(${out} "  platform/${file} (${layer}) includes ${included} (${included_layer})\n"
            PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(faults "")
set(program ${SOURCE_DIR}/src)
file(GLOB_RECURSE sources RELATIVE ${program} ${program}/*.h ${program}/*.cpp)
foreach(file ${sources})
    part_of(${file} part)
    if(part STREQUAL "unknown")
        string(APPEND faults "  ${file}: in no part of the program\n")
        continue()
    endif()
    if(part STREQUAL "platform")
        string(REGEX REPLACE "^platform/" "" in_platform ${file})
        layer_of(${in_platform} layer)
        if(layer STREQUAL "unknown")
            string(APPEND faults "  ${file}: not in a layer (add it to interface_layers)\n")
            continue()
        endif()
    endif()
    file(STRINGS ${program}/${file} includes REGEX "^#include \"")
    foreach(line ${includes})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        part_of(${included} included_part)
        if(included_part STREQUAL "unknown")
            string(APPEND faults "  ${file} includes ${included}, which is in no part\n")
        elseif(NOT included_part STREQUAL part AND NOT included_part IN_LIST part_${part})
            string(APPEND faults "  ${file} (${part}) includes ${included} (${included_part})\n")
        elseif(included STREQUAL page_header AND NOT part MATCHES "^(entries|shell|platform)$")
            string(APPEND faults "  ${file} (${part}) includes ${included}, the web page's\n")
        elseif(included MATCHES "^platform/.+/" AND NOT part MATCHES "^(entries|platform)$")
            string(APPEND faults "  ${file} (${part}) includes ${included}, inside the platform\n")
        elseif(part STREQUAL "platform")
            string(REGEX REPLACE "^platform/" "" included_in_platform ${included})
            check_layer(${in_platform} ${included_in_platform} fault)
            string(APPEND faults "${fault}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes that run up a layer or across one:\n${faults}")
endif()
