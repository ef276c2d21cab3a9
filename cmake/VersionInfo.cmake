# Version resources (VERSIONINFO) of our Windows files, all from the one project version
# (project(... VERSION ...) in the top CMakeLists.txt): installers compare FILEVERSION to decide an
# upgrade, Explorer's Details and support staff read the strings. HostShim.dll is not made here: its
# resource carries fixed values of its own (hostshim/src/HostShim.rc).
#
# fennor_add_version_resource(<target> FILE <shipped file name> DESCRIPTION <text>)
#   Adds a generated .rc to <target>: FILEVERSION and PRODUCTVERSION major,minor,patch,tweak (a
#   missing part is 0), the strings FileVersion (those four numbers), ProductVersion (the project
#   version as written), CompanyName, ProductName, FileDescription, InternalName and
#   OriginalFilename, in the US English / Unicode block (040904B0). No date or build path goes in,
#   so the resource is the same in every build of a commit. Registers the component's test
#   version_resource.<target>, which reads the resource back from the built file.

set(FENNOR_COMPANY_NAME "Kestrine")
set(FENNOR_PRODUCT_NAME "Fennor Works")
set(FENNOR_VERSION_RC_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in")
set(FENNOR_PE_VERSION "${CMAKE_CURRENT_LIST_DIR}/pe-version.js")

function(fennor_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILE;DESCRIPTION" "")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_FILE OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "fennor_add_version_resource(${target} FILE <name> DESCRIPTION <text>)")
  endif()
  # A resource string cannot hold a bare quote; the values are ours, so refuse rather than escape.
  foreach(value IN ITEMS "${ARG_FILE}" "${ARG_DESCRIPTION}" "${FENNOR_COMPANY_NAME}" "${FENNOR_PRODUCT_NAME}")
    if(value MATCHES "[\"\\\\]")
      message(FATAL_ERROR "fennor_add_version_resource(${target}): '${value}' holds a quote or backslash")
    endif()
  endforeach()
  set(numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    # Each part is a 16-bit field of VS_FIXEDFILEINFO.
    if(NOT number MATCHES "^[0-9]+$" OR number GREATER 65535)
      message(FATAL_ERROR "project version ${PROJECT_VERSION}: part ${part} (${number}) does not fit a "
                          "version resource (0 to 65535)")
    endif()
    list(APPEND numbers "${number}")
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(FENNOR_VI_TYPE VFT_APP)
    set(FENNOR_VI_TYPE_NAME APP)
  elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    set(FENNOR_VI_TYPE VFT_DLL)
    set(FENNOR_VI_TYPE_NAME DLL)
  else()
    message(FATAL_ERROR "fennor_add_version_resource(${target}): a ${type} has no version resource")
  endif()
  list(JOIN numbers "," FENNOR_VI_NUMBERS)
  list(JOIN numbers "." FENNOR_VI_FILE_VERSION)
  set(FENNOR_VI_FILE "${ARG_FILE}")
  set(FENNOR_VI_DESCRIPTION "${ARG_DESCRIPTION}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc")
  configure_file("${FENNOR_VERSION_RC_TEMPLATE}" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")

  fennor_add_test(version_resource.${target} KIND node
    SCRIPT "${FENNOR_PE_VERSION}"
    ARGS --expect "FILEVERSION=${FENNOR_VI_FILE_VERSION}" --expect "PRODUCTVERSION=${FENNOR_VI_FILE_VERSION}"
         --expect "FILETYPE=${FENNOR_VI_TYPE_NAME}"
         --expect "FileVersion=${FENNOR_VI_FILE_VERSION}" --expect "ProductVersion=${PROJECT_VERSION}"
         --expect "CompanyName=${FENNOR_COMPANY_NAME}" --expect "ProductName=${FENNOR_PRODUCT_NAME}"
         --expect "FileDescription=${ARG_DESCRIPTION}"
         --expect "InternalName=${ARG_FILE}" --expect "OriginalFilename=${ARG_FILE}"
         "$<TARGET_FILE:${target}>"
    LABELS version
    TIMEOUT 60)
endfunction()
