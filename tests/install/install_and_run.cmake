# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P install_and_run.cmake
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK_DIR}/prefix)
set(elsewhere ${WORK_DIR}/elsewhere)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${elsewhere})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${output}")
endif()

foreach(file
        bin/kleckso
        bin/kleckso-convert
        share/kleckso/KLECKSO.DRV
        share/applications/kleckso.desktop
        share/icons/hicolor/48x48/apps/kleckso.png
        share/man/man1/kleckso.1
        share/man/man1/kleckso-convert.1)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

# Greeting, quit question, farewell: each waits for its own key.
file(WRITE ${WORK_DIR}/quit.script "idle\nkey x\nidle\nkey q\nidle\nkey j\nidle\nkey x\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KLECKSO_DISPLAY=headless KLECKSO_SCRIPT=${WORK_DIR}/quit.script
        ${prefix}/bin/kleckso
    WORKING_DIRECTORY ${elsewhere}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed kleckso ended with ${result}: ${output}")
endif()

file(WRITE ${elsewhere}/EMPTY.KL! "")
execute_process(COMMAND ${prefix}/bin/kleckso-convert EMPTY.KL! empty.png
    WORKING_DIRECTORY ${elsewhere}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${elsewhere}/empty.png)
    message(FATAL_ERROR "the installed kleckso-convert ended with ${result}: ${output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
