# No file of the platform includes one of a higher layer: core at the bottom, devices and files
# above it (neither includes the other), services on top. A header at the top of src/platform is
# an interface and belongs to the layer that implements it. Run as cmake -DSOURCE_DIR=... -P.
set(interface_layers
    cp437.h=core screen_format.h=core
    display.h=devices page.h=devices
    driver_file.h=files files.h=files host_files.h=files png_file.h=files replace_file.h=files
    graph.h=services keyboard.h=services memory.h=services mouse.h=services
    platform.h=services process.h=services classroom.h=services)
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

set(platform ${SOURCE_DIR}/src/platform)
file(GLOB_RECURSE files RELATIVE ${platform} ${platform}/*.h ${platform}/*.cpp)
set(faults "")
foreach(file ${files})
    layer_of(${file} layer)
    if(layer STREQUAL "unknown")
        string(APPEND faults "  ${file}: not in a layer (add it to interface_layers)\n")
        continue()
    endif()
    file(STRINGS ${platform}/${file} includes REGEX "^#include \"platform/")
    foreach(line ${includes})
        string(REGEX REPLACE "^#include \"platform/([^\"]+)\".*" "\\1" included "${line}")
        layer_of(${included} included_layer)
        if(included_layer STREQUAL "unknown")
            string(APPEND faults "  ${file} includes ${included}, which is in no layer\n")
        elseif(rank_${included_layer} GREATER rank_${layer} OR
               (rank_${included_layer} EQUAL rank_${layer} AND
                NOT included_layer STREQUAL layer))
            string(APPEND faults "  ${file} (${layer}) includes ${included} (${included_layer})\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes that run up a layer or across one:\n${faults}")
endif()
