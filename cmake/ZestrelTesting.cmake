# zestrel_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>]
#                  [SUITE_BACKEND] [LABELS <labels...>])
# One QtTest executable, registered with CTest and run without a display. Its label is the
# directory's ZESTREL_TEST_LABEL (unit, integration, gui, backend, host) unless LABELS says
# otherwise. SUITE_BACKEND: the test uses the zestrel-backend that the run shares (fixture
# "suite_backend"; TestBackend in tests/support finds it).
function(zestrel_add_test name)
  cmake_parse_arguments(ARG "SUITE_BACKEND" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(environment
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp"
    ${ARG_ENV})
  if(ARG_SUITE_BACKEND)
    list(APPEND environment "ZESTREL_SUITE_BACKEND=${ZESTREL_SUITE_BACKEND_DIR}/settings.ini")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED suite_backend)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${ZESTREL_TEST_LABEL})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" LABELS "${ARG_LABELS}")
endfunction()
