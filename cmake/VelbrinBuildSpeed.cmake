# What keeps a build from an empty compiler cache short on a small machine: a faster linker, smaller
# debug information where the tree is only tested, and precompiled headers for the heavy, stable headers
# (the standard library, Qt Core, the JSON library, GoogleTest), shared by the targets of one kind.
option(VELBRIN_PCH "Precompile the heavy, stable headers" ON)
set(VELBRIN_DEBUG_INFO "" CACHE STRING
    "Debug information: empty (the build type's), or 'lines' (line tables only: stack traces, no variables)")

find_program(VELBRIN_LLD ld.lld)
if(VELBRIN_LLD)
  add_link_options(-fuse-ld=lld)
endif()
if(VELBRIN_DEBUG_INFO STREQUAL "lines")
  foreach(config DEBUG RELWITHDEBINFO)
    string(REPLACE "-g" "-g1" flags "${CMAKE_CXX_FLAGS_${config}}")
    set(CMAKE_CXX_FLAGS_${config} "${flags}")
  endforeach()
endif()

set(VELBRIN_PCH_std <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string>
    <thread> <vector> <nlohmann/json.hpp>)
set(VELBRIN_PCH_engine ${VELBRIN_PCH_std} <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject>
    <QString> <QStringList> <QTimer>)
set(VELBRIN_PCH_test ${VELBRIN_PCH_engine} <QCoreApplication> <QTemporaryDir> <gtest/gtest.h>)
set(VELBRIN_PCH_test_DEPS Qt6::Core GTest::gtest)
set(VELBRIN_PCH_engine_DEPS Qt6::Core)

# velbrin_use_pch(target kind): the target includes the precompiled header of its kind (std, engine or
# test), built once by a small library of that kind with the same settings.
function(velbrin_use_pch target kind)
  if(NOT VELBRIN_PCH)
    return()
  endif()
  set(holder velbrin_pch_${kind})
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    file(WRITE ${source} "// The precompiled header of the ${kind} targets is built with this library.\n")
    add_library(${holder} STATIC ${source})
    target_link_libraries(${holder} PRIVATE velbrin_settings nlohmann_json::nlohmann_json
                          ${VELBRIN_PCH_${kind}_DEPS})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${holder} PRIVATE ${VELBRIN_PCH_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
