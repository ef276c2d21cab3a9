# The one skeleton of every component. A component's CMakeLists.txt begins with
#
#   fennor_component(<name>)
#
# and declares everything it builds through the functions below, never with add_library,
# add_executable or add_test directly (the root CMakeLists.txt checks that at the end of the
# configure step). What a component gets from them, all the same way:
#   - the project's warnings on everything it compiles;
#   - the include rule: the project root, the one include folder a target passes on, and the
#     component's src/, which only its own targets see;
#   - the sanitizer and fuzzing flags of the build (cmake/Sanitizers.cmake), set here, where the
#     target is declared, so no target is rewritten afterwards;
#   - its tests named <name>.<what> and labelled <name>, so that `ctest -L <name>` runs exactly the
#     component's tests (fennor_add_test, cmake/FennorTesting.cmake);
#   - its fuzz targets beside them (fennor_add_fuzzer).
#
# A component's name is its folder, with "/" written "-" (standins/orloapi is standins-orloapi);
# its targets are named <id>_<what>, where <id> is the name with "-" written "_", except the
# shipped files, whose targets keep the names of the files.

set(FENNOR_WARNINGS -Wall -Wextra)

# fennor_component(<name>)
function(fennor_component name)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "-" expected "${folder}")
  if(NOT name STREQUAL expected)
    message(FATAL_ERROR "the component in ${folder}/ must be named '${expected}', not '${name}'")
  endif()
  string(REPLACE "-" "_" id "${name}")
  set(FENNOR_COMPONENT "${name}" PARENT_SCOPE)
  set(FENNOR_COMPONENT_ID "${id}" PARENT_SCOPE)
endfunction()

function(_fennor_require_component caller)
  if(NOT FENNOR_COMPONENT)
    message(FATAL_ERROR "${caller} outside a component: call fennor_component(<name>) first")
  endif()
endfunction()

# The flags every compiled target of the build gets. STATIC_RUNTIME links the C and C++ runtimes
# into the file (-static); a sanitized build cannot, and links them dynamically instead.
# UNINSTRUMENTED leaves the sanitizers out: for a test's stand-in of a program that is not ours
# (the application the launcher starts), whose behaviour the runtime would change. Under
# ThreadSanitizer a signal handler runs deferred, at the next intercepted call, and a signal that
# arrives while the runtime sets itself up can be lost.
function(_fennor_apply_build_flags target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "STATIC_RUNTIME;UNINSTRUMENTED" "" "")
  set_property(TARGET ${target} PROPERTY FENNOR_COMPONENT "${FENNOR_COMPONENT}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  # One include rule for every component: a header that other components use sits at the top of its
  # component and is included by its path from the project root ("common/Text.h"), the only include
  # folder a target passes on; the component's own headers sit in its src/ and are included by name,
  # seen only by the component's own targets (its tests, benchmarks and fuzz targets included).
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  endif()
  # Only for the compilers: windres takes none of these.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${FENNOR_WARNINGS}>")
  if(ARG_UNINSTRUMENTED)
    return()
  endif()
  target_compile_options(${target} PRIVATE ${FENNOR_SANITIZER_COMPILE_OPTIONS})
  if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
    target_link_options(${target} PRIVATE ${FENNOR_SANITIZER_LINK_OPTIONS})
  endif()
  if(ARG_STATIC_RUNTIME AND NOT FENNOR_SANITIZE)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# fennor_add_library(<target> <STATIC|SHARED|MODULE|OBJECT|INTERFACE> [EXCLUDE_FROM_ALL] <source>...)
function(fennor_add_library target)
  _fennor_require_component(fennor_add_library)
  add_library(${target} ${ARGN})
  _fennor_apply_build_flags(${target})
endfunction()

# fennor_add_executable(<target> [WIN32] [EXCLUDE_FROM_ALL] [STATIC_RUNTIME] [UNINSTRUMENTED]
#                       <source>...)
function(fennor_add_executable target)
  _fennor_require_component(fennor_add_executable)
  set(arguments ${ARGN})
  set(flags "")
  foreach(flag STATIC_RUNTIME UNINSTRUMENTED)
    if(flag IN_LIST arguments)
      list(REMOVE_ITEM arguments ${flag})
      list(APPEND flags ${flag})
    endif()
  endforeach()
  add_executable(${target} ${arguments})
  _fennor_apply_build_flags(${target} ${flags})
endfunction()

# Called once, after every component is added: a target that bypassed the functions above would
# build without the project's warnings or the sanitizers, a test added by hand would escape its
# component's label, and an include through a src/ folder would break the include rule. Targets of
# outside projects (googletest's sources) are not ours to check.
function(fennor_check_components)
  set(directories "${PROJECT_SOURCE_DIR}")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      file(RELATIVE_PATH inside "${PROJECT_SOURCE_DIR}" "${subdirectory}")
      if(NOT inside MATCHES "^\\.\\.")
        list(APPEND directories "${subdirectory}")
      endif()
    endforeach()
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(owner ${target} FENNOR_COMPONENT)
        if(NOT owner)
          message(FATAL_ERROR "target ${target} (${directory}) was not declared through "
                              "fennor_add_library, fennor_add_executable or fennor_add_test")
        endif()
      endif()
    endforeach()
    get_property(tests DIRECTORY "${directory}" PROPERTY TESTS)
    get_property(registered GLOBAL PROPERTY FENNOR_REGISTERED_TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST registered)
        message(FATAL_ERROR "test ${test} (${directory}) was not registered through fennor_add_test")
      endif()
    endforeach()
    # A component's src/ is its own: its headers are included by name from its own targets, and a
    # path into any src/ folder, however spelt, reaches past that rule through the project root.
    if(NOT directory STREQUAL PROJECT_SOURCE_DIR)
      file(GLOB_RECURSE sources "${directory}/*.h" "${directory}/*.c" "${directory}/*.cc"
                                "${directory}/*.cpp")
      foreach(source IN LISTS sources)
        file(STRINGS "${source}" reaching REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*src/")
        if(reaching)
          message(FATAL_ERROR "${source} includes a header through a src/ folder (${reaching}): "
                              "a component's own headers are included by name, other components' "
                              "not at all")
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
