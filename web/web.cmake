# The web page's programs, built with emscripten: each a script and its wasm, beside the page's
# own files. The page's program is what the page starts; the film program makes the session's
# time-lapse in a worker, and is fetched only when a film is asked for, so that none of its code
# is sent or compiled at the start. The polling loops hand control back to the browser through
# the waits named below (ASYNCIFY), so they stay as they are. Built for size: the page is sent
# and compiled on every first visit.
set(kleckso_waits JsYield JsWaitForInput JsPersist JsReadStored JsAwaitFolder)
list(JOIN kleckso_waits "','" kleckso_waits_list)
set(kleckso_web_options
    -Oz
    -flto
    # Few and small allocations: the smaller allocator is as quick for them.
    -sMALLOC=emmalloc
    # A function called from one place only stays a function of its own when it is large: the
    # browser compiles a function when it is first called, and inlined into main, the whole
    # program's loop and commands were compiled before the greeting could be shown.
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=200
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1
    -sMODULARIZE=1
    "-sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','stringToUTF8','lengthBytesUTF8','ENV','addRunDependency','removeRunDependency']"
    "-sASYNCIFY_IMPORTS=['${kleckso_waits_list}']"
)
# fsync waits too (emscripten's own list has it), for a file system that syncs.
list(JOIN kleckso_waits "," kleckso_waits_arg)
string(APPEND kleckso_waits_arg ",__wasi_fd_sync")
find_program(KLECKSO_WASM_DIS wasm-dis REQUIRED)

# A program NAME of SOURCES and LIBRARIES, its module exported as EXPORT_NAME, for the browser
# ENVIRONMENT, with the C functions EXPORTS. The same program is linked once without the
# waiting transform and read for the functions that can wait: only those are instrumented.
function(kleckso_web_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT_NAME;ENVIRONMENT"
        "SOURCES;LIBRARIES;EXPORTS")
    list(JOIN arg_EXPORTS "','" exports)
    set(options ${kleckso_web_options} -sEXPORT_NAME=${arg_EXPORT_NAME}
        -sENVIRONMENT=${arg_ENVIRONMENT} "-sEXPORTED_FUNCTIONS=['${exports}']")

    add_executable(${name}_unwaited ${arg_SOURCES})
    target_link_libraries(${name}_unwaited PRIVATE ${arg_LIBRARIES})
    set_target_properties(${name}_unwaited PROPERTIES SUFFIX ".js")
    target_link_options(${name}_unwaited PRIVATE ${options} --profiling-funcs)

    set(waiters ${CMAKE_BINARY_DIR}/${name}-waiters.txt)
    add_custom_command(OUTPUT ${waiters}
        COMMAND ${KLECKSO_WASM_DIS} $<TARGET_FILE_DIR:${name}_unwaited>/${name}_unwaited.wasm
            -o ${CMAKE_BINARY_DIR}/${name}-unwaited.wat
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/wasm_waiters.py
            ${CMAKE_BINARY_DIR}/${name}-unwaited.wat --imports ${kleckso_waits_arg}
            --output ${waiters}
        DEPENDS ${name}_unwaited ${CMAKE_SOURCE_DIR}/tools/wasm_waiters.py
        VERBATIM)
    add_custom_target(${name}_waiters_list DEPENDS ${waiters})

    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    set_target_properties(${name} PROPERTIES SUFFIX ".js" LINK_DEPENDS ${waiters})
    add_dependencies(${name} ${name}_waiters_list)
    target_link_options(${name} PRIVATE ${options} -sASYNCIFY "-sASYNCIFY_ONLY=@${waiters}")
endfunction()

kleckso_web_program(kleckso
    EXPORT_NAME KlecksoProgram
    ENVIRONMENT web
    SOURCES src/shell/entries/page_main.cpp src/shell/entries/page_facts.cpp
    LIBRARIES kleckso_shell kleckso_page_upload
    EXPORTS _main _malloc _free _kleckso_page_facts _kleckso_page_palette _kleckso_pick_colour
        _kleckso_shot_name _kleckso_page_settings)

# The film program is the desktop's kleckso-timelapse; it writes its film into the worker's own
# memory and waits for nothing but that.
kleckso_web_program(kleckso-film
    EXPORT_NAME KlecksoFilm
    ENVIRONMENT worker
    SOURCES src/shell/entries/kleckso_timelapse.cpp
    LIBRARIES kleckso_timelapse
    EXPORTS _main)

# The teacher's wall page's program: no loop and no waits, only functions the page calls for
# each message of a seat, for painting and for the pictures it collects.
add_executable(kleckso-wand src/shell/entries/wall_page.cpp)
target_link_libraries(kleckso-wand PRIVATE kleckso_convert)
set_target_properties(kleckso-wand PROPERTIES SUFFIX ".js")
target_link_options(kleckso-wand PRIVATE -Oz -flto -sMALLOC=emmalloc -sALLOW_MEMORY_GROWTH=1
    -sMODULARIZE=1 -sEXPORT_NAME=KlecksoWand -sENVIRONMENT=web -sFILESYSTEM=0
    "-sEXPORTED_RUNTIME_METHODS=['HEAPU8']"
    "-sEXPORTED_FUNCTIONS=['_malloc','_free','_wall_palette','_wall_tile','_wall_input','_wall_take','_wall_signal','_wall_same_session','_wall_known','_wall_rows','_wall_changed_top','_wall_changed_bottom','_wall_paint','_wall_picture','_wall_picture_bytes']")
