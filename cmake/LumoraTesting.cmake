# lumora_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [ENV VAR=value ...] [ARGS arg ...])
# Every test runs headless with its own settings and home, never the user's.
function(lumora_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_RUNTIME_DIR=${home};LUMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LUMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/.ci/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;${T_ENV}"
    TIMEOUT 300)
endfunction()

# lumora_add_module_tests(PREFIX lib MODULES a b ... LIBS lib ... [ENV ...])
# One program per module: test_<module>.cpp in the calling folder, named
# <lib>_test_<module>, <lib> being the library's name without "lumora_".
function(lumora_add_module_tests)
  cmake_parse_arguments(T "" "PREFIX" "MODULES;LIBS;ENV" ${ARGN})
  foreach(module ${T_MODULES})
    lumora_add_test(NAME ${T_PREFIX}_test_${module} SOURCES test_${module}.cpp LIBS ${T_LIBS} ENV ${T_ENV})
  endforeach()
endfunction()

# lumora_golden_tests(test ...): tests that compare with golden files. They link the
# comparison and carry the label scripts/regenerate-golden runs them by.
function(lumora_golden_tests)
  foreach(test ${ARGN})
    target_link_libraries(${test} PRIVATE lumora_test_golden)
    set_property(TEST ${test} APPEND PROPERTY LABELS golden)
  endforeach()
endfunction()
