# Shared target helpers: every folder of the core is one library whose sources,
# unit tests and concurrency tests are found by their file names, so adding a
# file never means editing a list somewhere else.

set(VORN_WARNINGS -Wall -Wextra -Werror)
# g++ 12's optimiser reports false -Wrestrict and -Wstringop-* alarms inside
# libstdc++'s string code; optimised builds keep them as warnings only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VORN_WARNINGS
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overread>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>)
endif()

# Every sanitizer finding must fail the run that found it. Address and
# undefined-behaviour findings abort at once (-fno-sanitize-recover=all): a
# recovering handler only prints, which a test or a fuzzer would not notice.
# ThreadSanitizer cannot abort mid-run; a test that raced ends with its exit
# code 66, which fails the test all the same.
set(VORN_NO_RECOVER -fno-sanitize-recover=all)
if(VORN_SANITIZE STREQUAL "thread")
  # g++ 12 warns that TSan does not model atomic_thread_fence, which Asio uses.
  set(VORN_SANITIZER_FLAGS -fsanitize=thread -Wno-tsan)
  set(VORN_SANITIZER_LINK -fsanitize=thread)
elseif(VORN_SANITIZE)
  set(VORN_SANITIZER_FLAGS -fsanitize=${VORN_SANITIZE} -fno-omit-frame-pointer ${VORN_NO_RECOVER})
  set(VORN_SANITIZER_LINK -fsanitize=${VORN_SANITIZE})
  if(VORN_SANITIZE MATCHES "undefined")
    # The null and alignment checks guard every member access and made the
    # unoptimised build a third slower; AddressSanitizer still reports a null
    # dereference, and x86-64 tolerates misalignment. The fuzz build keeps them.
    list(APPEND VORN_SANITIZER_FLAGS -fno-sanitize=null,alignment)
    # The dynamic type check reads an object of a type it has not seen lately
    # through a pipe, which takes two descriptors: a target that runs out of
    # descriptors on purpose sets VORN_NO_VPTR_CHECK to build without it.
    list(APPEND VORN_SANITIZER_FLAGS
      $<$<BOOL:$<TARGET_PROPERTY:VORN_NO_VPTR_CHECK>>:-fno-sanitize=vptr>)
    # AddressSanitizer exports every symbol of a program, so the libraries it
    # loads bind to the program's own copies of inline library code.
    # WebKitGTK's libraries are built without RTTI and share libstdc++'s
    # shared-pointer counter code: once they ran the program's checked copy,
    # whose dynamic type check finds no type behind their counters' vtables
    # and aborts ("member call on address ... which does not point to an
    # object of type '_Sp_counted_base'", from JSC::VM::~VM when the web view
    # frees a script context). The program keeps those copies to itself; a
    # real use after free of a counter is still AddressSanitizer's to find.
    list(APPEND VORN_SANITIZER_LINK
      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/program_exports.map)
  endif()
endif()

if(VORN_FUZZ)
  # Fuzzers are built optimised (-O1, as libFuzzer's own guide builds them):
  # unoptimised, every string_view index and optional a parser touches is a
  # call with its own sanitizer and coverage hooks, and the line framer's
  # fuzzer ran a third as many inputs a second. The sanitizers check the
  # same at -O1.
  set(VORN_SANITIZER_FLAGS -O1 -fsanitize=fuzzer-no-link,address,undefined
      -fno-omit-frame-pointer ${VORN_NO_RECOVER})
  set(VORN_SANITIZER_LINK -fsanitize=address,undefined)
endif()

# Unity builds of the libraries: a folder's sources are compiled in batches
# of eight, one translation unit each. Most of the compile time of a
# coroutine-heavy file goes to instantiating the same Asio templates every
# other file instantiates too; a batch does that once (four session files:
# 67 s of CPU apart, 21 s together). Names private to a library file must
# therefore be unique within its library. Files included into a batch are no
# longer the main file, so g++ would flag the coroutine frames of their
# anonymous-namespace types.
option(VORN_UNITY "Compile each library's sources in batches" ON)
if(VORN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VORN_WARNINGS -Wno-subobject-linkage)
endif()

add_library(vorn_options INTERFACE)
target_compile_options(vorn_options INTERFACE ${VORN_WARNINGS} ${VORN_SANITIZER_FLAGS})
target_link_options(vorn_options INTERFACE ${VORN_SANITIZER_LINK})
target_include_directories(vorn_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(vorn_options INTERFACE
  VORN_VERSION="${PROJECT_VERSION}"
  BOOST_ASIO_NO_DEPRECATED)

option(VORN_CONCURRENCY_TESTS "Build the concurrency tests outside the ThreadSanitizer build too" OFF)

if(NOT TARGET concurrency_tests)
  add_custom_target(concurrency_tests)
endif()

# vorn_library(<name> [RECURSE] [EXCLUDE <subfolders>...] [DEPS <targets>...])
# Builds every .cpp of the current folder except tests into library <name>;
# with RECURSE, of its subfolders too (a library split by concern), except the
# EXCLUDE subfolders, which are libraries of their own.
function(vorn_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC vorn_options ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${VORN_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vorn_options ${ARG_DEPS})
  endif()
  if(NOT VORN_FUZZ AND VORN_TESTS)
    vorn_tests(${name} ${glob} EXCLUDE ${ARG_EXCLUDE})
  endif()
endfunction()

# Unit tests beside the code: *_test.cpp files form <lib>_tests, batched
# like the libraries (compiled one by one they took half of the debug
# build's CPU time), so a test file's private helpers must not share a name
# with another's in its folder; *_concurrency_test.cpp files form
# <lib>_concurrency_tests, labelled "concurrency" so the ThreadSanitizer build
# runs them alone. A folder whose tests need a peer around each run (a private
# D-Bus session, say) sets VORN_TEST_WRAPPER to the command that runs a test
# program inside it; one whose test suites load pages in a browser engine
# names them in VORN_TEST_BROWSER_SUITES, and each of their tests takes a
# slot of the resource "browsers" as the end-to-end tests do.
function(vorn_tests lib glob)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(${glob} all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER all_tests EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  set(unit ${all_tests})
  list(FILTER unit EXCLUDE REGEX "_concurrency_test\\.cpp$")
  set(conc ${all_tests})
  list(FILTER conc INCLUDE REGEX "_concurrency_test\\.cpp$")
  # CTest lists a program's tests before running them; a sanitized program
  # on a loaded small machine can take longer than CMake's default 5 s to
  # start, and a failed listing stops the whole test run.
  if(unit)
    add_executable(${lib}_tests ${unit})
    target_link_libraries(${lib}_tests PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${lib}_tests PROPERTIES UNITY_BUILD ${VORN_UNITY} UNITY_BUILD_BATCH_SIZE 8)
    if(VORN_TEST_WRAPPER)
      set_target_properties(${lib}_tests PROPERTIES CROSSCOMPILING_EMULATOR "${VORN_TEST_WRAPPER}")
    endif()
    set(properties LABELS unit TIMEOUT ${VORN_TEST_TIMEOUT} ENVIRONMENT "VORN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(VORN_TEST_BROWSER_SUITES)
      list(JOIN VORN_TEST_BROWSER_SUITES ".*:" engine_filter)
      set(engine_filter "${engine_filter}.*")
      gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_FILTER "${engine_filter}"
        PROPERTIES ${properties} RESOURCE_GROUPS ${VORN_BROWSER_GROUP})
      gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_FILTER "-${engine_filter}" PROPERTIES ${properties})
    else()
      gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES ${properties})
    endif()
  endif()
  # Concurrency tests are built only where they run: the ThreadSanitizer
  # build, or any build configured with VORN_CONCURRENCY_TESTS=ON.
  if(conc AND (VORN_SANITIZE STREQUAL "thread" OR VORN_CONCURRENCY_TESTS))
    add_executable(${lib}_concurrency_tests ${conc})
    target_link_libraries(${lib}_concurrency_tests PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
    if(VORN_TEST_WRAPPER)
      set_target_properties(${lib}_concurrency_tests PROPERTIES
        CROSSCOMPILING_EMULATOR "${VORN_TEST_WRAPPER}")
    endif()
    gtest_discover_tests(${lib}_concurrency_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS concurrency TIMEOUT ${VORN_TEST_TIMEOUT} ENVIRONMENT "VORN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    add_dependencies(concurrency_tests ${lib}_concurrency_tests)
  endif()
endfunction()
