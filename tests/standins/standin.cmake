# vl_standin_dll(<dll> <off prefix> <sources...> TESTS <test programs...> [LIBS <libs...>])
# A stand-in <dll>.dll for a system library Wine lacks or cannot point at a test peer, built
# into bin beside the test programs, for the test programs named. Their tests load it in place of
# Wine's builtin; those whose names start with "<off prefix>." run with the library switched
# off. The test names exist only once ctest has discovered them, so a ctest include script
# sets the environment.
function(vl_standin_dll dll off)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "TESTS;LIBS")
  set(target standin_${dll})
  add_library(${target} SHARED ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${dll}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  if(arg_LIBS)
    target_link_libraries(${target} PRIVATE ${arg_LIBS})
  endif()
  set(all "")
  foreach(test IN LISTS arg_TESTS)
    if(TARGET ${test})
      add_dependencies(${test} ${target})
    endif()
    set(one [=[
if(DEFINED @test@_TESTS)
  foreach(t IN LISTS @test@_TESTS)
    if(t MATCHES "^@off@\\.")
      set_tests_properties(${t} PROPERTIES ENVIRONMENT "WINEDLLOVERRIDES=mscoree,mshtml=\\;@dll@=d")
    else()
      set_tests_properties(${t} PROPERTIES ENVIRONMENT "WINEDLLOVERRIDES=mscoree,mshtml=\\;@dll@=n")
    endif()
  endforeach()
endif()
]=])
    string(CONFIGURE "${one}" one @ONLY)
    string(APPEND all "${one}")
  endforeach()
  set(overrides ${CMAKE_CURRENT_BINARY_DIR}/overrides.cmake)
  file(WRITE ${overrides} "${all}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR}/tests APPEND PROPERTY TEST_INCLUDE_FILES ${overrides})
endfunction()
