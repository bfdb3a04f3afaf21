# krel_test(<name> [SERIAL] SOURCES <files>... LIBS <libs>... [LABELS <labels>...]):
# a GoogleTest executable that CTest runs whole (or in a few shards), not case by
# case: a test process costs far more than a test case (a GL one about 3 s under
# load). After each link, cmake/krel_test_list.cmake lists its suites and
# writes the CTest file; see there for how -R picks suites. SERIAL: CTest runs
# it with no other test (tests that drive the display's pointer and keyboard).
set(KREL_TEST_CASES_PER_SHARD 60 CACHE STRING "Cases per CTest shard of a test executable")
set(KREL_TEST_MAX_SHARDS 4 CACHE STRING "Most CTest shards of one test executable")
function(krel_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock)
  # The cases spend their time in the libraries under test, which keep the
  # build's optimisation; the test code itself compiles about three times
  # faster unoptimised (GoogleTest's expanded cases are costly to optimise).
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0> ${KREL_TEST_SANITIZE_OPTIONS})
  if(VELKRAN_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM test_support)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  # A list would split the command's argument.
  string(REPLACE ";" "," labels "${T_LABELS}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXECUTABLE=$<TARGET_FILE:${name}>" -D "NAME=${name}" -D "OUTPUT=${ctest_file}"
      -D "LABELS=${labels}" -D TIMEOUT=600 -D "CASES_PER_SHARD=${KREL_TEST_CASES_PER_SHARD}"
      -D "MAX_SHARDS=${KREL_TEST_MAX_SHARDS}" -D "SERIAL=${T_SERIAL}"
      -P ${PROJECT_SOURCE_DIR}/cmake/krel_test_list.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# krel_test_group(<name> <folder>...): a test executable of every .cpp in
# tests/<folder> for the given folders; nothing when they hold no tests yet.
# In the thread sanitizer's tree an executable of KREL_TSAN_TESTS is made only
# of the files that hold a suite it runs, on the layers KREL_TSAN_LAYERS.
function(krel_test_group name)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  set(libraries krel)
  if(VELKRAN_TSAN AND name IN_LIST KREL_TSAN_TESTS)
    krel_tsan_sources(sources ${sources})
    set(libraries ${KREL_TSAN_LAYERS})
  endif()
  if(sources)
    krel_test(${name} SOURCES ${sources} LIBS ${libraries})
  endif()
endfunction()

# krel_tsan_sources(<variable> <file>...): the files that define a suite the
# thread sanitizer runs: a suite named in tests/tsan_suites.txt, or one whose
# name starts with such a name followed by "_", "." or "/" (as scripts/test
# picks them). Editing one of the files configures again.
function(krel_tsan_sources variable)
  set(suites_file ${PROJECT_SOURCE_DIR}/tests/tsan_suites.txt)
  file(STRINGS ${suites_file} names REGEX "^[A-Za-z0-9_]+$")
  list(JOIN names "|" names)
  set(picked)
  foreach(source IN LISTS ARGN)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "TEST(_F|_P)?[ ]*\\(|INSTANTIATE_(TYPED_)?TEST_SUITE_P[ ]*\\(")
    foreach(line IN LISTS lines)
      # A test's suite, or the prefix of an instantiation ("prefix/suite").
      set(suite)
      if(line MATCHES "TEST_SUITE_P[ ]*\\([ ]*([A-Za-z0-9_]+)[ ]*,")
        set(suite ${CMAKE_MATCH_1})
      elseif(line MATCHES "TEST(_F|_P)?[ ]*\\([ ]*([A-Za-z0-9_]+)[ ]*,")
        set(suite ${CMAKE_MATCH_2})
      endif()
      if(suite MATCHES "^(${names})([._/]|$)")
        list(APPEND picked ${source})
        break()
      endif()
    endforeach()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suites_file})
  set(${variable} ${picked} PARENT_SCOPE)
endfunction()
