# What an installation holds under its prefix, and a run of the installed programs from another
# directory; for `cmake --install` and for the Debian package alike.

set(KLECKSO_INSTALLED_FILES
    bin/kleckso
    bin/kleckso-convert
    bin/kleckso-timelapse
    share/kleckso/KLECKSO.DRV
    share/applications/kleckso.desktop
    share/metainfo/kleckso.metainfo.xml
    share/mime/packages/kleckso.xml
    share/thumbnailers/kleckso.thumbnailer
    share/man/man1/kleckso.1
    share/man/man1/kleckso-convert.1
    share/man/man1/kleckso-timelapse.1)
foreach(size 16 32 48 64 128 256)
    list(APPEND KLECKSO_INSTALLED_FILES share/icons/hicolor/${size}x${size}/apps/kleckso.png)
endforeach()

# The width and height a PNG file declares.
function(png_size file out_width out_height)
    file(READ ${file} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    set(${out_width} ${width} PARENT_SCOPE)
    set(${out_height} ${height} PARENT_SCOPE)
endfunction()

function(run_or_fail what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} ended with ${result}: ${output}")
    endif()
endfunction()

# prefix: where it is installed; work: a scratch directory, none of the installation's.
function(check_installation prefix work version year)
    foreach(file ${KLECKSO_INSTALLED_FILES})
        if(NOT EXISTS ${prefix}/${file})
            message(FATAL_ERROR "not installed: ${file}")
        endif()
    endforeach()
    foreach(page kleckso.1 kleckso-convert.1 kleckso-timelapse.1)
        file(STRINGS ${prefix}/share/man/man1/${page} title REGEX "^\\.TH ")
        if(NOT title MATCHES "\"${year}\" \"KLECKSO ${version}\"")
            message(FATAL_ERROR "${page} does not carry version ${version} and year ${year}: ${title}")
        endif()
    endforeach()

    file(MAKE_DIRECTORY ${work})
    # Greeting, quit question, farewell: each waits for its own key.
    file(WRITE ${work}/quit.script "idle\nkey x\nidle\nkey q\nidle\nkey j\nidle\nkey x\n")
    run_or_fail("the installed kleckso" ${CMAKE_COMMAND} -E chdir ${work}
        ${CMAKE_COMMAND} -E env KLECKSO_DISPLAY=headless KLECKSO_SCRIPT=${work}/quit.script
        ${prefix}/bin/kleckso)

    file(WRITE ${work}/EMPTY.KL! "")
    run_or_fail("the installed kleckso-convert" ${CMAKE_COMMAND} -E chdir ${work}
        ${prefix}/bin/kleckso-convert EMPTY.KL! empty.png)
    run_or_fail("the installed thumbnailer" ${CMAKE_COMMAND} -E chdir ${work}
        ${prefix}/bin/kleckso-convert --size 64 EMPTY.KL! preview)
    run_or_fail("the installed kleckso-timelapse" ${CMAKE_COMMAND} -E chdir ${work}
        ${prefix}/bin/kleckso-timelapse quit.script quit.gif)
    file(READ ${work}/quit.gif signature LIMIT 6 HEX)
    if(NOT signature STREQUAL "474946383961") # GIF89a
        message(FATAL_ERROR "the installed kleckso-timelapse wrote no GIF: ${signature}")
    endif()
    png_size(${work}/preview width height)
    if(NOT width EQUAL 64 OR NOT height EQUAL 48)
        message(FATAL_ERROR "the preview is ${width}x${height}, not 64x48")
    endif()
endfunction()
