# Helpers that turn a folder into a library, a test binary or a benchmark, so adding a file never means editing
# CMake: every .cpp and .h in the folder (and its subfolders) belongs to the target.

# tandro_library(<target> [FOLDER <dir>] [DEPS <targets...>]); FOLDER defaults to the calling CMakeLists' folder.
function(tandro_library target)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    if(NOT ARG_FOLDER)
        set(ARG_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# tandro_tests(<target> [FOLDER <dir>] [DEPS <targets...>]): one GoogleTest binary for the folder, run by CTest
# offscreen. Tests pin their own zone and locale through TimeContext.
function(tandro_tests target)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
    if(NOT ARG_FOLDER)
        set(ARG_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h")
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE tandro_testsupport ${ARG_DEPS})
    tandro_light_debug_info(${target})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=en_US.UTF-8;LC_ALL=C.UTF-8;TANDRO_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
        TIMEOUT 900)
endfunction()

# tandro_light_debug_info(<target>): line tables and function names only, which is what a failing test's stack
# trace needs; full debug information of a test file costs a third of its compile time. The libraries under test keep
# theirs. Test code is optimised only as far as debugging keeps it readable: the full optimiser spends most of a test
# file's compile time on the framework's macro expansions and buys no test a measurable second.
function(tandro_light_debug_info target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1> $<$<CONFIG:RelWithDebInfo>:-Og>)
endfunction()

# tandro_benchmark(<name> SOURCES <files...> DEPS <targets...>)
function(tandro_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name}_bench ${ARG_SOURCES})
    target_link_libraries(${name}_bench PRIVATE tandro_benchmain ${ARG_DEPS})
    tandro_light_debug_info(${name}_bench)
    set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
endfunction()
