# What the release is made with and from: the tools on the machine, the checked-out commit and the
# state of its work tree.

step_bootstrap() {
  begin bootstrap
  tools/bootstrap || fail "tools/bootstrap"
}

step_tools() {
  begin tools
  local tool
  declare -A package_of=(
    [osslsigncode]=osslsigncode [openssl]=openssl [git]=git [cmake]=cmake [ninja]=ninja-build
    [$mingw-objcopy]=binutils-mingw-w64-x86-64 [$mingw-strip]=binutils-mingw-w64-x86-64
    [$mingw-objdump]=binutils-mingw-w64-x86-64 [objcopy]=binutils [strip]=binutils
    [dsymutil-14]=llvm-14 [llvm-strip-14]=llvm-14 [llvm-dwarfdump-14]=llvm-14 [llvm-objdump-14]=llvm-14
    [node]=nodejs [sha256sum]=coreutils)
  for tool in "${!package_of[@]}"; do
    command -v "$tool" >/dev/null 2>&1 ||
      fail "$tool is missing (Debian package ${package_of[$tool]}; tools/bootstrap installs it)"
  done
}

# Sets commit, SOURCE_DATE_EPOCH (exported), source_date and tree_state.
step_source() {
  begin source
  git rev-parse --git-dir >/dev/null 2>&1 || fail "$root is not a git work tree"
  commit="$(git rev-parse HEAD)" || fail "no commit checked out"
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct HEAD)" || fail "cannot read the commit time"
  export SOURCE_DATE_EPOCH
  source_date="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)"
  # Untracked files count: a new source file changes what the build picks up.
  local changes
  changes="$(git status --porcelain --untracked-files=normal)" || fail "git status"
  tree_state=clean
  if [ -n "$changes" ]; then
    if ((!allow_dirty)); then
      echo "$changes" | head -n 20 >&2
      [ -z "$pkcs12" ] || fail "the work tree has uncommitted changes; commit them: a release signed with" \
        "--pkcs12 is built from a commit only"
      fail "the work tree has uncommitted changes; commit them, or pass --allow-dirty for a bundle" \
           "marked as built from a modified tree"
    fi
    tree_state=modified
    echo "release: WARNING: the work tree has uncommitted changes; BUILDINFO marks the bundle"
  fi
  echo "commit $commit, source date $source_date ($SOURCE_DATE_EPOCH), work tree $tree_state"
}
