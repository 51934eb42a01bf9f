# vl_add_test(<name> SOURCES ... [LIBS ...] [KIND gtest|gtest-qt|qtest]
#             [LAB] [NO_UNITY] [TIMEOUT seconds] [SHARDS n] [LABELS ...]
#             [PROGRAM <program>])
#
# KIND gtest     GoogleTest with its own main (the default).
# KIND gtest-core GoogleTest with a QCoreApplication (also chosen when the
#                sources name ${VL_CORE_TEST_MAIN}).
# KIND gtest-qt  GoogleTest with a QApplication made before the tests run.
# KIND qtest     QtTest; the sources bring QTEST_MAIN.
# LAB            the test runs inside the network lab: its process lives in
#                the "pc" namespace, and $VL_LAB_LAN names the "lan" one
#                (see tests/lab/lab). Never sends on the host's own
#                interfaces.
# SHARDS n       the program's cases run as n tests side by side,
#                <name>_1of<n> to <name>_<n>of<n>, each with every n-th case
#                (GoogleTest's sharding): a program whose cases together
#                would take a large share of its time-out on a small, busy
#                machine. Each runs with the program's time-out; running
#                the program itself runs every case.
# PROGRAM p      the test's files are compiled into the program p of
#                vl_add_test_program (below) with other tests' files, and
#                the test runs only their tests; its LIBS are linked into p.
#                p's KIND is the test's.
# Every test runs with QT_QPA_PLATFORM=offscreen.
#
# The GoogleTest mains set the environment every test needs themselves
# (tests/support/test_environment.h), so a test program runs by hand as
# ctest runs it; ctest gives it only to the other tests (QtTest's, scripts).
# A program's main also ends the program's threads and pending work before
# its application object goes, as the program's own end does, and fails
# the program when a test left work running (tests/support/test_files.h).
enable_testing()

set(VL_LAB ${CMAKE_SOURCE_DIR}/tests/lab/lab)

# The environment of every test: Qt without a screen, where the build and the
# sources are, the sanitizers' settings (with their suppression files), and
# the program's rule that the GUI thread never waits on a device: a call that
# does ends the test program (app/devices/DeviceIo.h). Compiled into the
# GoogleTest mains (tests/CMakeLists.txt), which set it themselves.
set(VL_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "VL_DEVICE_IO_GUARD=abort"
    "VL_BUILD_BIN=${CMAKE_BINARY_DIR}/bin"
    "VL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
if(VL_TSAN)
    # Qt's glib event dispatcher runs glib's own locking, which the thread
    # checker cannot see; Qt's own dispatcher behaves the same for the tests.
    list(APPEND VL_TEST_ENVIRONMENT "QT_NO_GLIB=1")
endif()

# Test, bench and fuzz-replay code keeps line tables only (-g1): a failing
# test's stack still names its files and lines, and a compile takes about a
# tenth less processor time than with the full debug information, which only
# a step through a test in a debugger needs (-DVL_TEST_FULL_DEBUG=ON brings
# it back). The libraries they test keep their configuration's debug info.
option(VL_TEST_FULL_DEBUG "Full debug information in test, bench and fuzz-replay code" OFF)
function(vl_test_code target)
    if(NOT MSVC AND NOT VL_TEST_FULL_DEBUG)
        target_compile_options(${target} PRIVATE -g1)
    endif()
endfunction()

# A precompiled header of the test programs' common headers (GoogleTest,
# GoogleMock and the standard library's that most tests name), one per
# configuration, which -DVL_TEST_PCH=ON gives every single-file GoogleTest
# program. It is off: in this tree it costs more than it saves. Forty-one
# test files of the plain build compiled cold took 268 processor seconds
# with it and 169-187 without, the system time two and a half times as
# much: each compile maps the 97 MB header and faults it in, where parsing
# the few headers it needs touches less. Measured again with every program
# of several files compiled as one batch, on a quiet processor: forty
# single-file test programs took 233-243 processor seconds with it (59-67
# of them system time) and 226 without (37). A program of several files
# reads them once anyway. With it on, the header must be built with the
# flags of the programs that use it (-O0, line tables, -fPIC,
# GTEST_HAS_PTHREAD), or the compiler refuses it (-Winvalid-pch, an error
# with warnings as errors); Qt's headers stay out of it.
option(VL_TEST_PCH "Precompile the test programs' common headers" OFF)
if(VL_TEST_PCH)
    add_executable(vl_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
    target_link_libraries(vl_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vl_test_pch PRIVATE
        <gtest/gtest.h> <gmock/gmock.h>
        <algorithm> <atomic> <chrono> <condition_variable> <cstring>
        <functional> <memory> <mutex> <string> <thread> <vector>)
    set_target_properties(vl_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    if(NOT MSVC)
        target_compile_options(vl_test_pch PRIVATE -O0 -fPIC)
    endif()
    vl_test_code(vl_test_pch)
endif()

# vl_test_needs_qt_generators(<moc var> <uic var> <source>...)
# Whether a test program's sources need moc (a Q_OBJECT, Q_GADGET or
# Q_NAMESPACE in a source, in the header of the same name beside it, or an
# included .moc file) or uic (an included ui_ header). Most test programs
# need neither, and each generator would cost them a scan step and a compile
# of an empty mocs_compilation.cpp: about a twentieth of the suite's build.
# Read when CMake configures, which scripts/build does on every build: a
# class given a Q_OBJECT later is seen there (a bare `cmake --build` reports
# it as a missing vtable at the link).
function(vl_test_needs_qt_generators moc_var uic_var)
    set(moc OFF)
    set(uic OFF)
    foreach(source ${ARGN})
        get_filename_component(path ${source} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
        set(files ${path})
        if(path MATCHES "\\.(cpp|cc|cxx)$")
            string(REGEX REPLACE "\\.[a-z]+$" "" base ${path})
            foreach(ext .h .hpp)
                if(EXISTS ${base}${ext})
                    list(APPEND files ${base}${ext})
                endif()
            endforeach()
        endif()
        foreach(file ${files})
            if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
                continue()
            endif()
            file(STRINGS ${file} lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#[ \t]*include[ \t]*[\"<][^\">]*\\.moc[\">]|#[ \t]*include[ \t]*[\"<]moc_|#[ \t]*include[ \t]*[\"<]ui_")
            foreach(line ${lines})
                if(line MATCHES "#[ \t]*include[ \t]*[\"<]ui_")
                    set(uic ON)
                else()
                    set(moc ON)
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${moc_var} ${moc} PARENT_SCOPE)
    set(${uic_var} ${uic} PARENT_SCOPE)
endfunction()

# Test programs (in tests/bin) find the build's libraries (in bin/) relative
# to themselves, so the build folder names no folder of its own.
file(RELATIVE_PATH VL_TEST_RPATH ${CMAKE_BINARY_DIR}/tests/bin ${CMAKE_BINARY_DIR}/bin)
set(VL_TEST_RPATH "$ORIGIN/${VL_TEST_RPATH}")

# The build of a test program: where it goes, its libraries' search path,
# its main (by KIND), its batches of files and its flags. <unity> says
# whether its files compile as one batch.
function(vl_setup_test_program name kind unity)
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
        BUILD_RPATH "${VL_TEST_RPATH}"
        VL_TEST_KIND ${kind})
    target_link_libraries(${name} PRIVATE vl_test_support vl_test_delays)
    # A program's files share their headers and the templates they
    # instantiate (GoogleTest's, the fixtures'): compiled as one batch, like
    # the libraries (VL_UNITY in the root CMakeLists.txt), with the same rule
    # that a file's own names are unique in its program.
    if(unity)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VL_UNITY_BATCH})
        # A fixture in a file's anonymous namespace is right in a test file;
        # GCC only warns because the batch includes the file.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
    endif()
    # A test's own code is compiled without optimisation: it runs once and
    # briefly, and the optimiser took more than half of the suite's build
    # time. What it tests stays in the libraries, built as the kind says.
    if(NOT MSVC)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    # Under AddressSanitizer a test's own code keeps the address checks and
    # leaves UBSan's to the code it tests (the libraries keep both): UBSan's
    # checks of every member access and pointer step took a quarter to a
    # third of the processor time of compiling the stage's test programs,
    # for faults in a test's own arithmetic.
    if(VL_SANITIZE AND NOT MSVC)
        target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
    endif()
    vl_test_code(${name})
    # Every main narrows the run to the files VL_TEST_FILES names
    # (tests/support/test_files.h).
    if(kind STREQUAL "gtest")
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock vl_gtest_main)
    elseif(kind STREQUAL "gtest-core")
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock vl_gtest_core_main)
    elseif(kind STREQUAL "gtest-qt")
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock vl_gtest_qt_main)
    elseif(kind STREQUAL "qtest")
        target_link_libraries(${name} PRIVATE Qt5::Test Qt5::Widgets)
    else()
        message(FATAL_ERROR "test program ${name}: unknown KIND ${kind}")
    endif()
endfunction()

# vl_add_test_program(<program> [KIND gtest|gtest-core|gtest-qt] [NO_UNITY])
# One program for the tests of several files, which vl_add_test(... PROGRAM
# <program>) add to it. The files compile as one batch: the headers they
# share (GoogleTest's, Qt's, the fixtures') are read and the program linked
# once, where a program per file did both once per file, and that was over
# half of what a test file cost to build. Each of those tests still runs as
# a ctest test of its own, with its time-out, lab and shards, and runs only
# the tests of its own files (VL_TEST_FILES, tests/support/test_files.h).
# A file's own names must then be unique in the program, as in any batch.
function(vl_add_test_program name)
    cmake_parse_arguments(P "NO_UNITY" "KIND" "" ${ARGN})
    if(NOT P_KIND)
        set(P_KIND gtest)
    endif()
    if(P_KIND STREQUAL "qtest")
        message(FATAL_ERROR "vl_add_test_program(${name}): a QtTest program brings its own main")
    endif()
    add_executable(${name})
    # Turned on by the first file that needs moc or uic (vl_add_test).
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF VL_TEST_GROUPS "")
    # The ctest tests the program holds, as vl_add_test adds them, so that the
    # program run by hand says how ctest runs them (tests/support/test_files.h).
    set(tests_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_ctest_tests.cpp)
    file(GENERATE OUTPUT ${tests_source} CONTENT
        "// Made by vl_add_test_program (cmake/Testing.cmake).\n#include \"support/test_files.h\"\n\nnamespace\n{\nconst bool kCtestTestsSet = vltest::setProgramTests(\"$<TARGET_PROPERTY:${name},VL_TEST_GROUPS>\");\n}\n")
    target_sources(${name} PRIVATE ${tests_source})
    set_source_files_properties(${tests_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_AUTOGEN ON)
    set(unity OFF)
    if(VL_UNITY AND NOT P_NO_UNITY)
        set(unity ON)
    endif()
    vl_setup_test_program(${name} ${P_KIND} ${unity})
endfunction()

function(vl_add_test name)
    cmake_parse_arguments(T "LAB;NO_UNITY" "KIND;TIMEOUT;SHARDS;PROGRAM" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
    # A test naming the core main among its sources links it as a library
    # instead: compiled once, not once per test.
    if(VL_CORE_TEST_MAIN AND VL_CORE_TEST_MAIN IN_LIST T_SOURCES)
        list(REMOVE_ITEM T_SOURCES ${VL_CORE_TEST_MAIN})
        if(T_KIND AND NOT T_KIND STREQUAL "gtest-core")
            message(FATAL_ERROR "vl_add_test(${name}): the core main with KIND ${T_KIND}")
        endif()
        set(T_KIND gtest-core)
    endif()
    if(T_PROGRAM)
        get_target_property(program_kind ${T_PROGRAM} VL_TEST_KIND)
        if(NOT T_KIND)
            set(T_KIND ${program_kind})
        endif()
        if(NOT T_KIND STREQUAL program_kind)
            message(FATAL_ERROR "vl_add_test(${name}): KIND ${T_KIND} in ${T_PROGRAM}, a ${program_kind} program")
        endif()
        if(T_NO_UNITY)
            message(FATAL_ERROR "vl_add_test(${name}): NO_UNITY belongs to its program, ${T_PROGRAM}")
        endif()
    endif()
    if(NOT T_KIND)
        set(T_KIND gtest)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    # The time-out only catches a test that hangs: the sanitizers slow a test
    # down several times, and a loaded machine as much again. ThreadSanitizer
    # slows the most: on a 2-core share loaded twice over, the wrapper's
    # parameter tests (70 s alone) ran ten times longer.
    if(VL_TSAN)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 10")
    elseif(VL_SANITIZE)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    endif()
    set(cxx_sources ${T_SOURCES})
    list(FILTER cxx_sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH cxx_sources cxx_count)
    vl_test_needs_qt_generators(T_MOC T_UIC ${T_SOURCES})
    # A GoogleTest main sets the environment itself: ctest leaves it to the
    # main, so that every run of the suite shows that the main does.
    set(environment "")
    if(T_KIND STREQUAL "qtest")
        set(environment "${VL_TEST_ENVIRONMENT}")
    endif()
    if(T_PROGRAM)
        set(program ${T_PROGRAM})
        target_sources(${program} PRIVATE ${T_SOURCES})
        target_link_libraries(${program} PRIVATE ${T_LIBS})
        if(T_MOC)
            set_target_properties(${program} PROPERTIES AUTOMOC ON)
        endif()
        if(T_UIC)
            set_target_properties(${program} PROPERTIES AUTOUIC ON)
        endif()
        set(files)
        foreach(source ${cxx_sources})
            get_filename_component(file ${source} NAME)
            list(APPEND files ${file})
        endforeach()
        if(NOT files)
            message(FATAL_ERROR "vl_add_test(${name}): no source file of tests for ${T_PROGRAM}")
        endif()
        string(REPLACE ";" ":" files "${files}")
        list(APPEND environment "VL_TEST_FILES=${files}")
        set(lab_mark "")
        if(T_LAB)
            set(lab_mark "@lab")
        endif()
        set_property(TARGET ${program} APPEND PROPERTY VL_TEST_GROUPS "${name}=${files}${lab_mark}")
    else()
        set(program ${name})
        add_executable(${name} ${T_SOURCES})
        set_target_properties(${name} PROPERTIES AUTOMOC ${T_MOC} AUTOUIC ${T_UIC})
        target_link_libraries(${name} PRIVATE ${T_LIBS})
        # A program of one file stays as it is (nothing to share); NO_UNITY
        # keeps a program whose files' own names still meet file by file.
        set(unity OFF)
        if(VL_UNITY AND cxx_count GREATER 1 AND NOT T_NO_UNITY)
            set(unity ON)
        endif()
        vl_setup_test_program(${name} ${T_KIND} ${unity})
        # A program in batches parses the common headers once per batch
        # already, and CMake 3.25 cannot give a batch another target's header.
        if(VL_TEST_PCH AND NOT T_KIND STREQUAL "qtest" AND NOT unity)
            # -fPIC as the Qt programs have it from Qt: one header serves all.
            if(NOT MSVC)
                target_compile_options(${name} PRIVATE -fPIC)
            endif()
            target_precompile_headers(${name} REUSE_FROM vl_test_pch)
            # moc's file of a program without a Q_OBJECT class is empty: the
            # header would cost it more than it has.
            set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            # A C file (a check of the C interface) cannot take C++ headers.
            foreach(source ${T_SOURCES})
                if(source MATCHES "\\.c$")
                    set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                endif()
            endforeach()
        endif()
    endif()
    if(T_LAB)
        list(APPEND T_LABELS lab)
    endif()
    if(NOT T_SHARDS OR T_SHARDS LESS 2)
        vl_register_test(${name} ${program} "${T_LAB}" "${T_TIMEOUT}" "${T_LABELS}" "${environment}" ${T_ARGS})
        return()
    endif()
    if(T_KIND STREQUAL "qtest")
        message(FATAL_ERROR "vl_add_test(${name}): SHARDS needs a GoogleTest program")
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(index RANGE ${last})
        math(EXPR shard "${index} + 1")
        set(shard_environment ${environment} GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${index})
        vl_register_test(${name}_${shard}of${T_SHARDS} ${program} "${T_LAB}" "${T_TIMEOUT}" "${T_LABELS}"
            "${shard_environment}" ${T_ARGS})
    endforeach()
endfunction()

# One ctest test named <test> that runs <program> (in the lab for a LAB
# test) with the arguments that follow.
function(vl_register_test test program lab timeout labels environment)
    if(lab)
        add_test(NAME ${test} COMMAND ${VL_LAB} run -- $<TARGET_FILE:${program}> ${ARGN})
        # Lab tests mostly wait on the network and run longest: started
        # first, they overlap the quick tests instead of trailing after them
        # on a fresh machine, where ctest has no times of its own yet.
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED vl_lab COST 1000)
    else()
        add_test(NAME ${test} COMMAND ${program} ${ARGN})
    endif()
    set_tests_properties(${test} PROPERTIES
        TIMEOUT ${timeout}
        LABELS "${labels}"
        ENVIRONMENT "${environment}")
endfunction()

# Programs run by hand (benchmarks, pictures of the windows) are built by
# default in the plain build only: the sanitizer builds never run them, and
# there they can still be built by name (cmake --build build-asan --target X).
function(vl_hand_tool target)
    vl_test_code(${target})
    if(VL_SANITIZE OR VL_TSAN)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# vl_add_hidden_check(<test name> <static library>)
# A static library that shared libraries take in must export nothing of its
# own: linked whole into a probe library of its own, with no version script
# to help, the probe exports none of its symbols (check_hidden.sh).
function(vl_add_hidden_check name library)
    add_library(${library}_probe SHARED ${CMAKE_SOURCE_DIR}/cmake/hidden_probe.cpp)
    target_link_libraries(${library}_probe PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    set_target_properties(${library}_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_hidden.sh $<TARGET_FILE:${library}_probe>)
endfunction()

# vl_use_xlsx_tool(<target>...)
# Tests that read workbooks back through openpyxl (xlsx_tool.py). Debian's
# python3-openpyxl belongs to the system's python3, which a python3 earlier
# on the PATH may not see. Found here, before any folder's tests, so that
# every test gets the interpreter on the first configure of a fresh tree.
find_program(VL_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VL_SYSTEM_PYTHON3)
    find_program(VL_SYSTEM_PYTHON3 python3 REQUIRED)
endif()
function(vl_use_xlsx_tool)
    foreach(target ${ARGN})
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/app/upgrade/tests)
        target_compile_definitions(${target} PRIVATE
            VL_XLSX_TOOL="${CMAKE_SOURCE_DIR}/app/upgrade/tests/xlsx_tool.py"
            VL_XLSX_PYTHON="${VL_SYSTEM_PYTHON3}")
    endforeach()
endfunction()
