# The npm packages of the release, made from the bundle's own Windows files after they are stripped
# and signed (tools/package --release): @fennorworks/orloclient-native and its
# @fennorworks/orloclient-native-win32-x64, in npm/. What a team publishes; reproducible like the
# rest of the bundle. Runs before the bill of materials and SHA256SUMS, which list both tarballs.

step_npm_packages() {
  begin "npm packages"
  local package_version
  package_version="$(node -p 'require(process.argv[1]).version' "$root/package/package.json")" ||
    fail "cannot read package/package.json"
  # One version for the bundle and the packages it carries.
  [ "$package_version" = "$project_version" ] ||
    fail "package/package.json says $package_version, the project (CMakeLists.txt) $project_version: make them one"
  mkdir -p "$stage/npm" || fail "cannot create $stage/npm"
  logged "$root/tools/package" --release --from "$stage/windows-x64" --out "$stage/npm" \
    --build "$root/build/release-windows"
  local tarball
  for tarball in fennorworks-orloclient-native-$project_version.tgz \
                 fennorworks-orloclient-native-win32-x64-$project_version.tgz; do
    [ -f "$stage/npm/$tarball" ] || fail "tools/package did not write npm/$tarball"
  done
  echo "  npm/: $(cd "$stage/npm" && ls | tr '\n' ' ')"
}
