# Compile settings shared by every target of the project, in one place.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(velbrin_settings INTERFACE)
target_compile_options(velbrin_settings INTERFACE -Wall -Wextra -Wno-missing-field-initializers
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Winvalid-pch)
# Qt's safety macros: no implicit 8-bit <-> QString conversions, no Qt keyword macros.
target_compile_definitions(velbrin_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_CONTEXTLESS_CONNECT)
if(VELBRIN_WERROR)
  target_compile_options(velbrin_settings INTERFACE -Werror)
endif()

if(VELBRIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELBRIN_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every library; the harness executables add -fsanitize=fuzzer (its main).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELBRIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VelbrinBuildSpeed.cmake)

# velbrin_module(name SOURCES ... DEPS ... [PRIVATE_DEPS ...] [NO_QT]): a static library of one layer.
# DEPS are the libraries its headers expose; PRIVATE_DEPS those only its sources use. NO_QT: a library
# without Qt (the sandbox), whose precompiled header holds the standard library and JSON only.
function(velbrin_module name)
  cmake_parse_arguments(M "NO_QT" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC velbrin_settings ${M_DEPS})
  if(M_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${M_PRIVATE_DEPS})
  endif()
  if(M_NO_QT)
    velbrin_use_pch(${name} std)
  else()
    velbrin_use_pch(${name} engine)
  endif()
endfunction()

# The ThreadSanitizer tree runs the suites labelled "threads" only, and builds nothing else of the tests.
foreach(label common api session bidding favorites history sandbox app launcher package browser threads)
  if(VELBRIN_SANITIZE STREQUAL "thread" AND NOT label STREQUAL "threads")
    set(VELBRIN_TEST_RUNS_${label} FALSE)
  else()
    set(VELBRIN_TEST_RUNS_${label} TRUE)
  endif()
endforeach()

# velbrin_test_label(target label): a test program (or a program a suite starts) of the label's suites;
# left out of the tree's build when the tree does not run them.
function(velbrin_test_label target label)
  if(NOT VELBRIN_TEST_RUNS_${label})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# velbrin_test(name LABEL label [SERIAL] SOURCES ... DEPS ...): one GoogleTest program, registered with
# CTest. The label is the module's name, or "threads" for suites that exercise threads (the TSan build runs
# those). SERIAL: its tests run alone (they wait for several loop threads within a bound of real time).
function(velbrin_test name)
  cmake_parse_arguments(T "SERIAL" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velbrin_settings velbrin_testsupport ${T_DEPS} GTest::gtest)
  velbrin_use_pch(${name} test)
  velbrin_test_label(${name} ${T_LABEL})
  if(NOT VELBRIN_TEST_RUNS_${T_LABEL})
    return()
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABEL}" RUN_SERIAL ${serial} DISCOVERY_TIMEOUT 60)
endfunction()
