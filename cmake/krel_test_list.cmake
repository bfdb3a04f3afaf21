# Run after a test executable is linked: lists its GoogleTest suites and
# writes the CTest file that registers them (see krel_test in
# krel_test.cmake).
#
#   cmake -D EXECUTABLE=... -D NAME=... -D OUTPUT=... -D LABELS=... -D TIMEOUT=...
#         -D CASES_PER_SHARD=... -D MAX_SHARDS=... [-D SERIAL=TRUE] -P krel_test_list.cmake
#
# The written file registers, when CTest reads it:
# - normally, the whole executable as one test, or a few shards of it when it
#   holds many cases (GoogleTest's own GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX,
#   which deal the cases out in turn, so the shards come out even);
# - with KREL_TEST_BY_SUITE set in the environment (scripts/test sets it when
#   tests are picked with -R or -E), one test per suite, named
#   "<executable>.<suite>", so a regular expression picks suites.

string(REPLACE "," ";" LABELS "${LABELS}")

# Every case, whatever filter or shard the building shell has set.
foreach(variable GTEST_FILTER GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX GTEST_ALSO_RUN_DISABLED_TESTS)
  unset(ENV{${variable}})
endforeach()
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}${listing}")
endif()

# The listing: "suite." lines, each followed by indented "  case" lines;
# typed and parameterised ones carry a "  # ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(cases 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  [^ ]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()

# A serial executable's cases start programs of their own, each for tens of
# seconds on a busy machine: a few cases a shard keep each shard well within
# its time-out, and a shard costs one process start more, not a GL start-up.
if(SERIAL)
  set(CASES_PER_SHARD 4)
  math(EXPR MAX_SHARDS "${cases} + 1")
endif()
math(EXPR shards "(${cases} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
if(shards GREATER MAX_SHARDS)
  set(shards ${MAX_SHARDS})
elseif(shards LESS 1)
  set(shards 1)
endif()

# The full GoogleTest output stays (CTest shows it for failed tests): a failed
# case prints its name, its messages and what its fixture logged, the summary
# names every failed case, and a crash is named by the "[ RUN ]" line before it.
set(properties "LABELS [==[${LABELS}]==] TIMEOUT ${TIMEOUT}")
if(SERIAL)
  string(APPEND properties " RUN_SERIAL TRUE")
endif()
set(content "# Written by cmake/krel_test_list.cmake after ${NAME} was linked.\n")
string(APPEND content "if(\"\$ENV{KREL_TEST_BY_SUITE}\")\n")
foreach(suite IN LISTS suites)
  string(APPEND content "  add_test([==[${NAME}.${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND content "  set_tests_properties([==[${NAME}.${suite}]==] PROPERTIES ${properties})\n")
endforeach()
string(APPEND content "else()\n")
if(shards EQUAL 1)
  string(APPEND content "  add_test([==[${NAME}]==] [==[${EXECUTABLE}]==])\n")
  string(APPEND content "  set_tests_properties([==[${NAME}]==] PROPERTIES ${properties} COST ${cases})\n")
else()
  # CTest starts the costliest tests first on a first run (later runs use
  # the times it measured), so the big executables' shards go out first.
  math(EXPR cost "${cases} / ${shards}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test "${NAME}/${number}of${shards}")
    string(APPEND content "  add_test([==[${test}]==] [==[${EXECUTABLE}]==])\n")
    string(APPEND content "  set_tests_properties([==[${test}]==] PROPERTIES ${properties} COST ${cost} ENVIRONMENT "
      "[==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
  endforeach()
endif()
string(APPEND content "endif()\n")
file(WRITE "${OUTPUT}" "${content}")
