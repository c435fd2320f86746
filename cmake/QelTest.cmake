# qel_add_test(<name> SOURCES ... [LIBS ...] [GUI] [LABELS ...] [TIMEOUT s])
#
# The label "threads" marks a test whose code runs threads: `make tsan` builds and runs those
# under ThreadSanitizer. qel_mark_threaded(<target>...) adds executables that CTest runs another
# way (the namespace harness) to that build.
# Builds one GoogleTest executable and registers each of its tests with CTest. Every test runs
# with a fixed locale, the offscreen platform and a settings store of its own (the test main
# creates a temporary folder per process and points QEL_SETTINGS_DIR at it).
find_package(GTest REQUIRED)
include(GoogleTest)

set(QEL_TEST_ENV
  "LANG=en_US.UTF-8"
  "--unset=LC_ALL"
  "--unset=LC_MESSAGES"
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp:second_deadlock_stack=1:exitcode=66"
  "QEL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests")

function(qel_mark_threaded)
  set_property(GLOBAL APPEND PROPERTY QEL_THREADED_TARGETS ${ARGN})
endfunction()

function(qel_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE qel_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE qel_common ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The environment goes through `cmake -E env` as the launcher: a list-valued ENVIRONMENT
  # property does not survive test discovery intact.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${QEL_TEST_ENV})
  if("threads" IN_LIST T_LABELS)
    qel_mark_threaded(${name})
  endif()
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(JOIN T_LABELS "," _labels)
    list(APPEND _props LABELS ${_labels})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()
