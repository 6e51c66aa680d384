# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DVERSION=<x.y> -DYEAR=<yyyy>
#       -P install_and_run.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/installation.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run_or_fail("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
check_installation(${prefix} ${WORK_DIR}/elsewhere ${VERSION} ${YEAR})

file(REMOVE_RECURSE ${WORK_DIR})
