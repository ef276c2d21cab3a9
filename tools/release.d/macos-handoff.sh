# Taking back the macOS launcher after it was signed on a Mac with the company's Developer ID: the
# returned file must be the bundle's binary (the same code under a new signature), signed for
# distribution (release/macos-handoff.js); it then replaces the ad hoc signed file in the bundle,
# BUILDINFO says how it is signed, and the bill of materials' sums, SHA256SUMS and its signature are
# made anew. Nothing is built.

# The bundle to change: its BUILDINFO gives the commit, version, source date and signer.
step_bundle_to_take_back() {
  begin "bundle"
  local info="$out/BUILDINFO"
  [ -f "$info" ] || fail "$out holds no release bundle (no BUILDINFO); build it with tools/release first"
  commit="$(sed -n 's/^commit: //p' "$info")"
  project_version="$(sed -n 's/^version: //p' "$info")"
  SOURCE_DATE_EPOCH="$(sed -n 's/^source date: .*SOURCE_DATE_EPOCH=\([0-9]*\).*/\1/p' "$info")"
  bundle_signed_with="$(sed -n 's/^signed with: //p' "$info")"
  [ -n "$commit" ] && [ -n "$project_version" ] && [ -n "$SOURCE_DATE_EPOCH" ] && [ -n "$bundle_signed_with" ] ||
    fail "$info lacks the commit, version, source date or signer"
  export SOURCE_DATE_EPOCH
  tree_state=clean
  grep -q '^work tree: MODIFIED' "$info" && tree_state=modified
  [[ "$bundle_signed_with" == *"time-stamped by"* ]] && bundle_timestamped=1 || bundle_timestamped=0
  echo "bundle of $commit, version $project_version, signed with: $bundle_signed_with"
}

step_take_back_macos() {
  begin "take back macOS"
  # SHA256SUMS is signed anew: with the key that signed the bundle, not another one.
  [[ "$bundle_signed_with" == *"$signer_fingerprint"* ]] ||
    fail "the bundle was signed by another certificate ($bundle_signed_with); pass the key that signed it"
  local args=(--ca "$trust" --logs "$logs/verify-before")
  ((bundle_timestamped)) && args+=(--tsa-ca "$tsa_trust")
  "$root/release/verify-bundle" "${args[@]}" "$out" >"$logs/verify-before.log" 2>&1 ||
    fail "the bundle in $out does not pass its checks as it is; build it again ($(grep FAILED "$logs/verify-before.log" | head -n 3 | tr '\n' ' '))"
  local verdict
  verdict="$(node "$root/release/macos-handoff.js" check --team-id "$team_id" \
    "$out/macos-arm64/FennorWorks" "$macos_signed" 2>&1)" || fail "$verdict"
  echo "${verdict#"$macos_signed: "}"
  if ((check_only)); then
    echo "release: ready to take back $macos_signed"
    exit 0
  fi

  rm -rf "$stage" && cp -a "$out" "$stage" || fail "cannot copy $out to $stage"
  local shipped="$stage/macos-arm64/FennorWorks" info="$stage/BUILDINFO" described
  cp "$macos_signed" "$shipped" && chmod 0755 "$shipped" && touch -d "@$SOURCE_DATE_EPOCH" "$shipped" ||
    fail "cannot put $macos_signed into the bundle"
  described="$(node "$root/release/macos-handoff.js" describe "$shipped")" || fail "cannot describe $shipped"
  { grep -v '^macos-arm64 signature: ' "$info"
    echo "macos-arm64 signature: ${described#"$shipped: "}"; } >"$info.new" && mv "$info.new" "$info" &&
    chmod 0644 "$info" && touch -d "@$SOURCE_DATE_EPOCH" "$info" || fail "cannot write BUILDINFO"
  rewrite_bill_sums
  chmod 0644 "$stage/sbom.cdx.json" && touch -d "@$SOURCE_DATE_EPOCH" "$stage/sbom.cdx.json" ||
    fail "cannot set the times of sbom.cdx.json"
  write_sums
}
