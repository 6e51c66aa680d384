# The web page's program, built with emscripten: the script and its wasm, beside the page's own
# files. The polling loops of the program hand control back to the browser through the waits
# named below (ASYNCIFY), so they stay as they are. Built for size: the page is sent and
# compiled on every first visit.
set(kleckso_web_sources src/shell/page_main.cpp src/shell/page_facts.cpp)
set(kleckso_waits JsYield JsWaitForInput JsPersist JsReadStored)
list(JOIN kleckso_waits "','" kleckso_waits_list)
set(kleckso_web_options
    -Oz
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1
    # The page's film worker runs the same program.
    -sENVIRONMENT=web,worker
    -sMODULARIZE=1
    -sEXPORT_NAME=KlecksoProgram
    "-sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','stringToUTF8','lengthBytesUTF8','ENV','addRunDependency','removeRunDependency']"
    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free','_kleckso_page_facts']"
    "-sASYNCIFY_IMPORTS=['${kleckso_waits_list}']"
)

# The same program without the waiting transform, read for the functions that can wait: only
# those are instrumented. The poll calls the display and the script through pointers.
add_executable(kleckso_unwaited ${kleckso_web_sources})
target_link_libraries(kleckso_unwaited PRIVATE kleckso_shell kleckso_page_upload kleckso_timelapse)
set_target_properties(kleckso_unwaited PROPERTIES SUFFIX ".js")
target_link_options(kleckso_unwaited PRIVATE ${kleckso_web_options} --profiling-funcs)
set(kleckso_waiters ${CMAKE_BINARY_DIR}/waiters.txt)
# fsync waits too (emscripten's own list has it), for a file system that syncs.
list(JOIN kleckso_waits "," kleckso_waits_arg)
string(APPEND kleckso_waits_arg ",__wasi_fd_sync")
find_program(KLECKSO_WASM_DIS wasm-dis REQUIRED)
add_custom_command(OUTPUT ${kleckso_waiters}
    COMMAND ${KLECKSO_WASM_DIS} $<TARGET_FILE_DIR:kleckso_unwaited>/kleckso_unwaited.wasm
        -o ${CMAKE_BINARY_DIR}/unwaited.wat
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/wasm_waiters.py ${CMAKE_BINARY_DIR}/unwaited.wat
        --imports ${kleckso_waits_arg} --through-pointer "kleckso::FullPoll(kleckso::PollKind)"
        --through-pointer "kleckso::(anonymous namespace)::BrowserDisplay::Poll(kleckso::PollKind, bool, bool)"
        --through-pointer "kleckso::BrowserHost::TakeIn(bool)"
        --through-pointer "kleckso::BrowserHost::WaitForInput()"
        --output ${kleckso_waiters}
    DEPENDS kleckso_unwaited ${CMAKE_SOURCE_DIR}/tools/wasm_waiters.py
    VERBATIM)
add_custom_target(kleckso_waiters_list DEPENDS ${kleckso_waiters})

add_executable(kleckso ${kleckso_web_sources})
target_link_libraries(kleckso PRIVATE kleckso_shell kleckso_page_upload kleckso_timelapse)
set_target_properties(kleckso PROPERTIES SUFFIX ".js" LINK_DEPENDS ${kleckso_waiters})
add_dependencies(kleckso kleckso_waiters_list)
target_link_options(kleckso PRIVATE ${kleckso_web_options}
    -sASYNCIFY "-sASYNCIFY_ONLY=@${kleckso_waiters}")
