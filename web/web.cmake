# The web page's program, built with emscripten: the script and its wasm, beside the page's own
# files. The polling loops of the program hand control back to the browser through the waits
# named below (ASYNCIFY), so they stay as they are.
add_executable(kleckso src/shell/page_main.cpp)
target_link_libraries(kleckso PRIVATE kleckso_shell kleckso_page_upload kleckso_timelapse)
set_target_properties(kleckso PROPERTIES SUFFIX ".js")
target_link_options(kleckso PRIVATE
    -sASYNCIFY
    "-sASYNCIFY_IMPORTS=['JsYield','JsWaitForInput','JsPersist']"
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1
    # The page's film worker runs the same program.
    -sENVIRONMENT=web,worker
    -sMODULARIZE=1
    -sEXPORT_NAME=KlecksoProgram
    -lidbfs.js
    "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','UTF8ToString','stringToUTF8','lengthBytesUTF8','ENV','addRunDependency','removeRunDependency']"
    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
)
