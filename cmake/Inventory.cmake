# What goes into each file that ships, as the build saw it. The third-party notices and the bill of
# materials (release/inventory) are derived from this record, not written by hand, so a library
# that starts being linked in cannot ship unlisted.
#
# Every file handed out (the release bundle, the npm package) is linked with a record of its
# inputs: GNU ld and lld write a link map (every archive member and object that went in), the zig
# link for macOS, which writes none, leaves the linker command that zig ran. The headers each file
# was compiled from come from the compilers' dependency output, which ninja keeps (ninja -t deps).
# <build>/inventory-targets.txt lists, one per line and tab-separated:
#   <target>  <built file>  <record>  <record format: gnu-map | lld-map | zig-macho-link>
#
#   FENNOR_SHIPPED_TARGETS   the files of the release on this platform
#   FENNOR_PACKAGED_TARGETS  those the npm package carries besides (the client stand-ins)

if(WIN32)
  set(FENNOR_SHIPPED_TARGETS HostShim orloclient-addon orloclient-loader orlo-protocolhandler)
  set(FENNOR_PACKAGED_TARGETS standins_orloapi KestrineAllocator)
else()
  set(FENNOR_SHIPPED_TARGETS fennorworks-launcher)
  set(FENNOR_PACKAGED_TARGETS "")
endif()

set(FENNOR_LINK_RECORDS "${CMAKE_BINARY_DIR}/link-maps")

# fennor_build_with_zig_musl(<target>)
# Compiles and links the target with zig for x86_64-linux-musl instead of the build's compiler
# (cmake/zig/zig-linux-musl), and records the link map. The Linux builds of one checkout share
# zig's cache (build/zig-cache-linux-musl): zig builds musl and libc++ into it once, minutes of
# work, for the host build and the release alike (it locks what it writes).
function(fennor_build_with_zig_musl target)
  set(wrapper "${CMAKE_SOURCE_DIR}/cmake/zig/zig-linux-musl")
  set(cache "${CMAKE_SOURCE_DIR}/build/zig-cache-linux-musl")
  # Keep what the build already launches compilers with (the release's source date).
  get_target_property(compile_launcher ${target} CXX_COMPILER_LAUNCHER)
  get_target_property(link_launcher ${target} CXX_LINKER_LAUNCHER)
  foreach(variable compile_launcher link_launcher)
    if(NOT ${variable})
      set(${variable} "")
    endif()
  endforeach()
  list(APPEND compile_launcher "${wrapper}" --cache "${cache}")
  list(APPEND link_launcher "${wrapper}" --cache "${cache}" --map "${FENNOR_LINK_RECORDS}/${target}.map")
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER "${compile_launcher}"
    CXX_LINKER_LAUNCHER "${link_launcher}"
    FENNOR_LINK_RECORD_FORMAT lld-map)
endfunction()

# Called once every component is added: records the links of every shipped and packaged target and
# writes inventory-targets.txt.
function(fennor_record_link_inputs)
  set(lines "")
  foreach(target IN LISTS FENNOR_SHIPPED_TARGETS FENNOR_PACKAGED_TARGETS)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${target} ships, but no component defines it")
    endif()
    get_target_property(format ${target} FENNOR_LINK_RECORD_FORMAT)
    if(format)
      set(record "${FENNOR_LINK_RECORDS}/${target}.map")
    elseif(APPLE)
      set(format zig-macho-link)
      set(record "${FENNOR_LINK_RECORDS}/${target}.link")
      get_target_property(link_launcher ${target} CXX_LINKER_LAUNCHER)
      if(NOT link_launcher)
        set(link_launcher "")
      endif()
      list(APPEND link_launcher "${CMAKE_SOURCE_DIR}/cmake/zig/zig-record-link" "${record}")
      set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${link_launcher}")
    else()
      set(format gnu-map)
      set(record "${FENNOR_LINK_RECORDS}/${target}.map")
      # Relative to the build folder, where the link runs: the compiler driver splits -Wl, options
      # at commas, and a checkout's folder may have one.
      file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${record}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS "LINKER:-Map=${relative}")
    endif()
    string(APPEND lines "${target}\t$<TARGET_FILE:${target}>\t${record}\t${format}\n")
  endforeach()
  file(MAKE_DIRECTORY "${FENNOR_LINK_RECORDS}")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/inventory-targets.txt" CONTENT "${lines}")
endfunction()
