# korvex_add_gtest(<target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One executable per test file, registered with ctest through gtest_discover_tests.
function(korvex_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()

# Every <dir>/*_test.cpp becomes its own test executable <prefix>_<name>.
function(korvex_glob_gtests prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;EXTRA_SOURCES;DEPENDS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  foreach(source IN LISTS test_sources)
    get_filename_component(name "${source}" NAME_WE)
    korvex_add_gtest(${prefix}_${name} SOURCES ${source} ${ARG_EXTRA_SOURCES} LIBS ${ARG_LIBS} LABELS ${ARG_LABELS} DEPENDS ${ARG_DEPENDS})
  endforeach()
endfunction()
