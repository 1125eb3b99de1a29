# plexor_library(NAME DEPS...): one static library from every .cpp/.c of the
# calling folder (sub-folders excluded).  A folder with no sources yet gives an
# interface library, so later files are picked up without touching this file.
function(plexor_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN} Threads::Threads)
  endif()
endfunction()

# plexor_tests(DEPS...): one GoogleTest executable per *_test.cpp of the
# calling folder, each registered with CTest.  The ThreadSanitizer build
# makes only those named in PLEXOR_THREADED_TESTS, and of those named in
# PLEXOR_THREADED_TEST_FILTER_<name> runs only the tests matching it
# (tests/CMakeLists.txt).
function(plexor_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(filter)
    if(PLEXOR_SANITIZE_THREAD)
      if(NOT n IN_LIST PLEXOR_THREADED_TESTS)
        continue()
      endif()
      if(DEFINED PLEXOR_THREADED_TEST_FILTER_${n})
        set(filter TEST_FILTER ${PLEXOR_THREADED_TEST_FILTER_${n}})
      endif()
    endif()
    add_executable(${n} ${t})
    target_link_libraries(${n} PRIVATE ${ARGN} plexor_testcommon GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${n} DISCOVERY_TIMEOUT 60 ${filter}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PLEXOR_BUILD_DIR=${CMAKE_BINARY_DIR};PLEXOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
