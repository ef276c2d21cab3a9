# The shipped files, built from the commit by the three release presets.

# Sets shipped_file[<platform>/<target>] and project_version from each build's manifest.
step_build() {
  declare -gA shipped_file=()
  project_version=""
  local platform preset manifest key value
  # Fresh configure every run: a cache left by a build of another commit or with other options must
  # not leak into this one.
  for platform in windows linux macos; do
    begin "build $platform"
    preset="release-$platform"
    rm -f "build/$preset/CMakeCache.txt" "build/$preset/release-files.txt"
    logged cmake --preset "$preset"
    logged cmake --build --preset "$preset" -j "$jobs"
    manifest="build/$preset/release-files.txt"
    [ -f "$manifest" ] || fail "$manifest was not written"
    while IFS='=' read -r key value; do
      case "$key" in
        version) project_version="$value" ;;
        *) [ -f "$value" ] || fail "$key: $value was not built"
           shipped_file["$platform/$key"]="$value" ;;
      esac
    done <"$manifest"
  done
  [ -n "$project_version" ] || fail "the build did not report the project version"
}
