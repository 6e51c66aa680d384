# cmake -DSOURCE_DIR=<src> -DBINARY_DIR=<build> -DKLECKSO=<program> -DCONVERT=<converter> -DWORK_DIR=<scratch>
#       -P desktop_files.cmake
# What a desktop makes of the program's files: the MIME type of pictures by name in either case
# and by their header alone, the desktop entry, the software centre's entry, and the
# thumbnailer's preview of a saved picture.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installation.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(data ${WORK_DIR}/data)
set(files ${WORK_DIR}/files)
file(MAKE_DIRECTORY ${data}/mime/packages ${files})

run_or_fail("xmllint" xmllint --noout ${SOURCE_DIR}/data/mime/kleckso.xml)
run_or_fail("desktop-file-validate" desktop-file-validate ${SOURCE_DIR}/data/kleckso.desktop)
# What a software centre lists, without asking the network for the screenshots.
run_or_fail("appstreamcli validate" appstreamcli validate --no-net
    ${BINARY_DIR}/kleckso.metainfo.xml)

# A picture as the program saves it: one white pixel drawn at (100, 100).
file(WRITE ${files}/save.script "idle\nkey Enter\nidle\nclick 100 100\nidle\nkey s\nidle\n"
    "text HAUS\nkey Enter\nidle\nkey Enter\nidle\nkey q\nidle\nkey j\nidle\nkey x\n")
run_or_fail("saving a picture" ${CMAKE_COMMAND} -E chdir ${files} ${CMAKE_COMMAND} -E env
    KLECKSO_DISPLAY=headless KLECKSO_SCRIPT=${files}/save.script ${KLECKSO})
file(COPY_FILE ${files}/HAUS.KL! ${files}/haus.kl!)
file(COPY_FILE ${files}/HAUS.KL! ${files}/Ohne-Endung)
# Headers of 640x350 and 640x200 pictures with nothing after them, and two that are none.
foreach(header "03000100ff" "03000000ff" "04000000ff" "01000200ff" "09000200fe")
    string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${header}")
    execute_process(COMMAND printf "${bytes}" OUTPUT_FILE ${files}/kopf-${header})
endforeach()

file(COPY_FILE ${SOURCE_DIR}/data/mime/kleckso.xml ${data}/mime/packages/kleckso.xml)
run_or_fail("update-mime-database" update-mime-database ${data}/mime)
foreach(case "HAUS.KL!=image/x-kleckso" "haus.kl!=image/x-kleckso"
        "Ohne-Endung=image/x-kleckso" "kopf-03000100ff=image/x-kleckso"
        "kopf-03000000ff=image/x-kleckso" "kopf-04000000ff=image/x-kleckso"
        "kopf-01000200ff=application/octet-stream" "kopf-09000200fe=application/octet-stream")
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 wanted)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CURRENT_DESKTOP
        --unset=KDE_FULL_SESSION --unset=GNOME_DESKTOP_SESSION_ID
        XDG_DATA_HOME=${data} XDG_DATA_DIRS=/usr/share xdg-mime query filetype ${files}/${name}
        OUTPUT_VARIABLE type OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT type STREQUAL wanted)
        message(FATAL_ERROR "${name}: the desktop says \"${type}\" (${result}), not ${wanted}")
    endif()
endforeach()

# The thumbnailer as a file manager runs it: %s the size, %i the picture, %o a temporary name.
file(STRINGS ${SOURCE_DIR}/data/kleckso.thumbnailer exec REGEX "^Exec=")
string(REGEX REPLACE "^Exec=kleckso-convert " "" exec "${exec}")
foreach(size 128 256 32)
    string(REPLACE "%s" ${size} call "${exec}")
    string(REPLACE "%i" ${files}/HAUS.KL! call "${call}")
    string(REPLACE "%o" ${files}/thumb-${size}.tmp call "${call}")
    separate_arguments(call UNIX_COMMAND "${call}")
    run_or_fail("the thumbnailer" ${CONVERT} ${call})
    png_size(${files}/thumb-${size}.tmp width height)
    math(EXPR wanted_height "${size} * 3 / 4")
    if(NOT width EQUAL size OR NOT height EQUAL wanted_height)
        message(FATAL_ERROR "preview at ${size}: ${width}x${height}")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
