# Shared build rules. Every subsystem folder of Pallix/ is one static library named pallix_<folder>;
# pallix_core links them all, so tests and the app link one target.

function(pallix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
endfunction()

# pallix_precompile(<target> [REUSE_FROM <owner>])
# Gives <target> the shared precompiled header (cmake/pch), or reuses <owner>'s, which needs the same
# compile flags and definitions: gcc refuses a mismatched one (-Winvalid-pch, an error here).
function(pallix_precompile target)
    if(NOT PALLIX_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "REUSE_FROM" "" ${ARGN})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch")
    if(ARG_REUSE_FROM)
        target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
    else()
        # By name, not path: the generated header is then the same text in every clone, as the
        # compiler cache needs to share it.
        target_precompile_headers(${target} PRIVATE <PallixPrecompiled.h>)
    endif()
endfunction()

# pallix_unity(<target>): compiles the target's sources in batches, each batch one translation unit.
function(pallix_unity target)
    if(PALLIX_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        # gcc takes a source included into the batch for a header, and so flags a coroutine frame that
        # holds a type of that source's anonymous namespace; no header is involved.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# pallix_library(<folder> [DEPENDS pallix_x ...] [LIBS ...])
# Collects <folder>/*.cpp and *.h. Subfolders named qml/ are left to the QML module.
function(pallix_library folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
    set(target pallix_${folder})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS}
        Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
    pallix_warnings(${target})
    # A unity batch parses the common headers once for several sources already; a precompiled header
    # per library would save little more and cost about 200 MB of disk and compiler cache each.
    pallix_unity(${target})
    set_property(GLOBAL APPEND PROPERTY PALLIX_LIBRARIES ${target})
endfunction()

# pallix_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
function(pallix_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pallix_core pallix_testspace_lib pallix_testkit Qt6::Test ${ARG_LIBS})
    pallix_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${PALLIX_TIMEOUT_SCALE}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;PALLIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# pallix_opengl_run(<test>): <test> once more as <test>_gl (its labels and time limit), drawn as the app draws, through OpenGL
# on the test session's X server. The software renderer of the other runs neither batches nor
# compares what it draws, so faults of those steps pass there.
function(pallix_opengl_run name)
    get_test_property(${name} LABELS labels)
    get_test_property(${name} TIMEOUT timeout)
    add_test(NAME ${name}_gl COMMAND ${name})
    set_tests_properties(${name}_gl PROPERTIES TIMEOUT ${timeout} LABELS "${labels}"
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;PALLIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    pallix_keep_modules(${name}_gl ${name})
endfunction()

# pallix_keep_modules(<test> <program> [ASAN_OPTIONS]): in sanitizer builds, <test> (run by <program>)
# keeps the GL driver's modules mapped until it ends (tests/testkit), with these ASan options added.
function(pallix_keep_modules test program)
    if(NOT PALLIX_SANITIZE)
        return()
    endif()
    add_dependencies(${program} pallix_keepmodules)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=string_append::verify_asan_link_order=0${ARGN};LD_PRELOAD=set:$<TARGET_FILE:pallix_keepmodules>")
endfunction()

# Every tst_*.cpp in the calling folder becomes one test; helpers (*.cpp without tst_) are shared by them.
function(pallix_tests_in_folder)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER helpers EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    # The helpers are compiled once for the folder, not once per test program.
    set(helper_lib "")
    set(test_helpers ${helpers})
    set(helper_sources ${helpers})
    list(FILTER helper_sources INCLUDE REGEX "\\.cpp$")
    if(helper_sources)
        set(helper_lib ${folder}_testhelpers)
        add_library(${helper_lib} STATIC ${helpers})
        # Object libraries (the QML plugin) go into each program only, not into the archive.
        set(helper_deps ${ARG_LIBS})
        list(FILTER helper_deps EXCLUDE REGEX "plugin$")
        target_link_libraries(${helper_lib} PUBLIC pallix_core pallix_testspace_lib pallix_testkit Qt6::Test ${helper_deps})
        target_include_directories(${helper_lib} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
        pallix_warnings(${helper_lib})
        set(test_helpers "")
    endif()
    # The folder's programs share one precompiled header: the helpers' library's, or the first program's.
    set(pch_owner ${helper_lib})
    if(pch_owner)
        pallix_precompile(${pch_owner})
    endif()
    foreach(test_source ${tests})
        get_filename_component(name ${test_source} NAME_WE)
        pallix_test(${folder}_${name} SOURCES ${test_source} ${test_helpers} LIBS ${helper_lib} ${ARG_LIBS}
            LABELS ${folder} ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT})
        if(pch_owner)
            pallix_precompile(${folder}_${name} REUSE_FROM ${pch_owner})
        else()
            pallix_precompile(${folder}_${name})
            set(pch_owner ${folder}_${name})
        endif()
    endforeach()
endfunction()

# pallix_header_check(<target> <folder>...)
# Compiles every header of the folders on its own (one generated source each), with <target>'s include
# paths and flags, so a header that leans on what its includer happened to include fails the build.
# Nothing is linked: the object files are only proof that each header stands alone.
function(pallix_header_check target)
    set(headers "")
    foreach(folder ${ARGN})
        file(GLOB folder_headers CONFIGURE_DEPENDS "${folder}/*.h")
        list(APPEND headers ${folder_headers})
    endforeach()
    if(NOT headers)
        return()
    endif()
    set(sources "")
    foreach(header ${headers})
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${header}")
        string(MAKE_C_IDENTIFIER "${rel}" id)
        set(source "${PROJECT_BINARY_DIR}/header_check/${id}.cpp")
        file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${header}\"\n")
        list(APPEND sources "${source}")
    endforeach()
    set(check ${target}_header_check)
    add_library(${check} OBJECT ${sources})
    set_target_properties(${check} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${check} PRIVATE ${target})
    target_include_directories(${check} PRIVATE ${ARGN})
    pallix_warnings(${check})
    # Only the parse is wanted: no optimiser and no debug info for object files nothing links.
    target_compile_options(${check} PRIVATE -O0 -g0)
endfunction()
