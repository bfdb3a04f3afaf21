# krel_library(<name> <folder>...): a static library of every .cpp directly in
# the given folders (not recursive, so each folder belongs to one library).
function(krel_library name)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# krel_test(<name> [SERIAL] SOURCES <files>... LIBS <libs>...): a GoogleTest
# executable whose cases CTest runs one by one (SERIAL: with no other test).
function(krel_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock)
  set(properties TIMEOUT 120)
  # Tests that drive the display's pointer and keyboard run alone.
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# krel_test_group(<name> <folder>...): a test executable of every .cpp in
# tests/<folder> for the given folders; nothing when they hold no tests yet.
function(krel_test_group name)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(sources)
    krel_test(${name} SOURCES ${sources} LIBS krel)
  endif()
endfunction()
