# cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DVERSION=<x.y>
#       -DYEAR=<yyyy> -P debian_package.cmake
# Makes and installs the Debian package with the README's line (scripts/install-package.sh),
# apt only simulating the install so that the machine stays as it was; then lists the package's
# contents, unpacks it into a scratch root and runs the programs from there.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installation.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KLECKSO_BUILD=${BUILD_DIR}
        ${SOURCE_DIR}/scripts/install-package.sh --simulate
    OUTPUT_VARIABLE installed ERROR_VARIABLE installed RESULT_VARIABLE result)
string(FIND "${installed}" "Inst kleckso " at)
if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "scripts/install-package.sh --simulate failed (${result}):\n${installed}")
endif()
# The package of this version, which the script made (or made anew) in the build folder.
file(GLOB made ${BUILD_DIR}/kleckso_${VERSION}_*.deb)
file(MAKE_DIRECTORY ${WORK_DIR}/packages)
file(COPY ${made} DESTINATION ${WORK_DIR}/packages)
file(GLOB packages ${WORK_DIR}/packages/kleckso_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages: ${packages}")
endif()

execute_process(COMMAND dpkg-deb -c ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c failed")
endif()
foreach(file ${KLECKSO_INSTALLED_FILES})
    string(FIND "${listing}" " ./usr/${file}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "not in the package: /usr/${file}\n${listing}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb -f ${packages} Package Version Depends
    OUTPUT_VARIABLE fields RESULT_VARIABLE result)
foreach(wanted "Package: kleckso" "Version: ${VERSION}" "libsdl2-2.0-0" "libpng16-16"
        "libstdc++6")
    string(FIND "${fields}" "${wanted}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package's fields lack ${wanted}:\n${fields}")
    endif()
endforeach()

run_or_fail("dpkg -x" dpkg -x ${packages} ${WORK_DIR}/root)
check_installation(${WORK_DIR}/root/usr ${WORK_DIR}/elsewhere ${VERSION} ${YEAR})

file(REMOVE_RECURSE ${WORK_DIR})
