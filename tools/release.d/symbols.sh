# The shipped files stripped, their symbols kept apart, each tied to its symbols.

step_strip_and_keep_symbols() {
  begin "strip and keep symbols"
  local name key
  for name in "${windows_files[@]}"; do
    case "$name" in
      orloclient-addon.node) key=orloclient-addon ;;
      orloclient-loader.node) key=orloclient-loader ;;
      HostShim.dll) key=HostShim ;;
      orlo-protocolhandler.exe) key=orlo-protocolhandler ;;
      sim/OrloApi.dll) key=standins_orloapi ;;
      sim/KestrineAllocator.dll) key=KestrineAllocator ;;
      *) fail "no build target for windows-x64/$name" ;;
    esac
    split_debug "$mingw-" "${shipped_file[windows/$key]}" "$stage/windows-x64/$name.unsigned" \
      "$stage/symbols/windows-x64/$name.debug"
  done
  split_debug "" "${shipped_file[linux/fennorworks-launcher]}" "$stage/linux-x64/FennorWorks" \
    "$stage/symbols/linux-x64/FennorWorks.debug"
  macos_symbols
}

# PE and ELF: the debug sections go to <file>.debug; the shipped file keeps only a link to it (its
# name and CRC), added before signing so that the signature covers it.
split_debug() {
  local tools="$1" input="$2" shipped="$3" symbols="$4"
  logged "${tools}objcopy" --only-keep-debug "$input" "$symbols"
  logged "${tools}strip" --strip-all -o "$shipped" "$input"
  (cd "$(dirname "$symbols")" &&
    logged "${tools}objcopy" --add-gnu-debuglink="$(basename "$symbols")" "$shipped") || exit 1
}

# Mach-O. The DWARF stays in the object files, which the linked file's debug map names relative to
# the build folder; dsymutil gathers it into a dSYM bundle that carries the linked file's LC_UUID.
# zig's LC_UUID hashes the debug map, which names the folders zig's libc++ was compiled in, so it
# is replaced first by one derived from the stripped bytes (release/macho-uuid.js). dsymutil reads
# the objects through a view of the build folder without zig's cache: libc++'s debug information
# names zig's own folder, inside node_modules, which no prefix map reaches; the dSYM covers our
# code. llvm-strip then removes the symbol table and debug map and writes a fresh ad hoc signature
# over the stripped bytes (the linker's no longer matches them); the output file's name is the
# signature's identifier.
macos_symbols() {
  local macos_linked macos_work uuid entry
  macos_linked="$(realpath "${shipped_file[macos/fennorworks-launcher]}")"
  macos_work="$root/build/release-macos-bundle"
  rm -rf "$macos_work" && mkdir -p "$macos_work/objects" "$macos_work/first" || fail "cannot create $macos_work"
  logged llvm-strip-14 "$macos_linked" -o "$macos_work/first/FennorWorks"
  uuid="$(node "$root/release/macho-uuid.js" derive "$macos_work/first/FennorWorks")" || fail "cannot derive the UUID"
  logged node "$root/release/macho-uuid.js" set "$uuid" "$macos_linked" "$macos_work/FennorWorks"
  for entry in "$root"/build/release-macos/*; do
    [ "$(basename "$entry")" = zig-cache ] || ln -s "$entry" "$macos_work/objects/" || fail "cannot link $entry"
  done
  (cd "$root/build/release-macos" &&
    logged dsymutil-14 --oso-prepend-path="$macos_work/objects" "$macos_work/FennorWorks" \
      -o "$stage/symbols/macos-arm64/FennorWorks.dSYM") || exit 1
  logged llvm-strip-14 "$macos_work/FennorWorks" -o "$stage/macos-arm64/FennorWorks"
}
