# The signing key, checked before anything is built, and the signatures made with it: Authenticode
# on the Windows files, a detached CMS signature on SHA256SUMS.

system_roots=/etc/ssl/certs/ca-certificates.crt

# Sets, for the steps that sign and check:
#   sign_args      osslsigncode's key (and time-stamp) arguments
#   cms_args       openssl cms's signer arguments
#   trust          the roots the signing chain must reach (--ca, the system's store, or the test CA)
#   tsa_trust      the roots time stamps must reach (--tsa-ca or the system's store)
#   signer, signer_fingerprint, signing_note, signing_time
step_signing_key() {
  begin "signing key"
  key_dir="$logs/signing-key" # public certificates and the trial signature; never the private key
  mkdir -p "$key_dir" || fail "cannot create $key_dir"
  sign_args=() cms_args=()
  tsa_trust="${tsa_ca:-$system_roots}"
  if [ -n "$pkcs12" ]; then
    load_pkcs12
    trust="${ca:-$system_roots}"
  else
    load_test_key
    trust="$root/release/test-signing/ca.pem"
  fi
  [ -f "$trust" ] || fail "no trust anchors: $trust does not exist (pass the company's root with --ca)"

  signer="$(openssl x509 -in "$key_dir/leaf.pem" -noout -subject | sed 's/^subject= *//')"
  signer_fingerprint="$(openssl x509 -in "$key_dir/leaf.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')"
  [ -n "$signer" ] && [ -n "$signer_fingerprint" ] || fail "cannot read the signing certificate"
  check_validity
  check_usage
  check_chain
  # The signing time is the source date, so that the signed files are reproducible; but never
  # before the certificate's start, which would claim a signature made before the key existed.
  signing_time="$SOURCE_DATE_EPOCH"
  ((not_before > signing_time)) && signing_time="$not_before"
  if [ -n "$timestamp_url" ]; then
    sign_args+=(-ts "$timestamp_url")
  fi
  trial_signature

  if [ -n "$pkcs12" ]; then
    signing_note="certificate from $(basename "$pkcs12"): subject=$signer sha256 Fingerprint=$signer_fingerprint"
    echo "release: signing with $signer (SHA-256 fingerprint $signer_fingerprint)"
  else
    signing_note="TEST certificate (release/test-signing, trusted by no one): subject=$signer sha256 Fingerprint=$signer_fingerprint"
    echo "release: signing with the TEST certificate from release/test-signing/ (not for distribution)"
  fi
  [ -z "$timestamp_url" ] || signing_note+="; time-stamped by $timestamp_url"
  echo "release: the chain reaches a root in $trust${timestamp_url:+; $timestamp_url answers with time stamps that verify against $tsa_trust}"
}

# The company's key: the password must open the file, which must hold one certificate with its
# key and the intermediates that lead to the root. -legacy: files exported by older Windows use RC2
# and 3DES, which OpenSSL 3 reads only through its legacy provider (osslsigncode loads it too).
load_pkcs12() {
  [ -f "$pkcs12" ] || fail "--pkcs12 $pkcs12: no such file"
  [ -f "$password_file" ] || fail "--password-file $password_file: no such file"
  pkcs12="$(realpath "$pkcs12")" password_file="$(realpath "$password_file")"
  local open=(openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file")
  "${open[@]}" -nokeys -clcerts -out "$key_dir/leaf.pem" 2>"$key_dir/pkcs12.err" ||
    fail "cannot open $pkcs12 with the password in $password_file: $(head -n 1 "$key_dir/pkcs12.err")"
  local count
  count="$(grep -c 'BEGIN CERTIFICATE' "$key_dir/leaf.pem")"
  ((count == 1)) || fail "$pkcs12 holds $count certificates with a key; it must hold exactly one, the code-signing certificate"
  "${open[@]}" -nokeys -cacerts -out "$key_dir/chain.pem" 2>"$key_dir/pkcs12.err" ||
    fail "cannot read the other certificates of $pkcs12: $(head -n 1 "$key_dir/pkcs12.err")"
  # The key must belong to the certificate: compare the public halves (the private key only ever
  # goes through a pipe).
  local key_public cert_public
  key_public="$("${open[@]}" -nocerts -nodes 2>/dev/null | openssl pkey -pubout 2>/dev/null)"
  cert_public="$(openssl x509 -in "$key_dir/leaf.pem" -noout -pubkey)"
  [ -n "$key_public" ] || fail "$pkcs12 holds no private key; export the certificate together with its key"
  [ "$key_public" = "$cert_public" ] ||
    fail "the private key in $pkcs12 does not belong to its certificate; export the certificate with its own key"
  sign_args=(-pkcs12 "$pkcs12" -readpass "$password_file")
  cms_args=(-signer "$key_dir/leaf.pem" -inkey "$pkcs12" -passin "file:$password_file"
    -provider legacy -provider default)
  [ -s "$key_dir/chain.pem" ] && cms_args+=(-certfile "$key_dir/chain.pem")
  return 0
}

load_test_key() {
  local signing_dir="$root/release/test-signing" f
  for f in signing-cert.pem signing-key.pem ca.pem; do
    [ -f "$signing_dir/$f" ] || fail "release/test-signing/$f is missing"
  done
  cp "$signing_dir/signing-cert.pem" "$key_dir/leaf.pem" && : >"$key_dir/chain.pem" || fail "cannot copy the test certificate"
  sign_args=(-certs "$signing_dir/signing-cert.pem" -key "$signing_dir/signing-key.pem")
  cms_args=(-signer "$signing_dir/signing-cert.pem" -inkey "$signing_dir/signing-key.pem")
}

# Sets not_before and not_after (seconds since the epoch).
check_validity() {
  local dates now
  dates="$(openssl x509 -in "$key_dir/leaf.pem" -noout -startdate -enddate)" || fail "cannot read the certificate's dates"
  not_before="$(date -u -d "$(sed -n 's/^notBefore=//p' <<<"$dates")" +%s)" &&
    not_after="$(date -u -d "$(sed -n 's/^notAfter=//p' <<<"$dates")" +%s)" || fail "cannot read the certificate's dates: $dates"
  now="$(date +%s)"
  local from to
  from="$(date -u -d "@$not_before" +%Y-%m-%dT%H:%M:%SZ)" to="$(date -u -d "@$not_after" +%Y-%m-%dT%H:%M:%SZ)"
  ((now >= not_before)) ||
    fail "the certificate '$signer' is not valid before $from; sign after that, or use the certificate it replaces"
  ((now < not_after)) ||
    fail "the certificate '$signer' expired on $to; renew it with the CA and export the new one with its key"
  if [ -z "$timestamp_url" ] && [ -n "$pkcs12" ] && [ -z "$macos_signed" ]; then
    echo "release: WARNING: no --timestamp-url: the signatures stop verifying when the certificate expires ($to)"
  elif ((not_after - now < 30 * 86400)); then
    echo "release: WARNING: the certificate expires on $to"
  fi
}

# Windows accepts an Authenticode signer only for code signing: the extended key usage must name
# it, and a key usage, when present, must allow digital signatures.
check_usage() {
  local eku ku
  eku="$(openssl x509 -in "$key_dir/leaf.pem" -noout -ext extendedKeyUsage 2>/dev/null | tail -n +2 | sed 's/^ *//')"
  if ! grep -q 'Code Signing' <<<"$eku"; then
    fail "the certificate '$signer' is not a code-signing certificate: its extended key usage is" \
         "'${eku:-missing}', not Code Signing (1.3.6.1.5.5.7.3.3); use the certificate the CA issued for code signing"
  fi
  ku="$(openssl x509 -in "$key_dir/leaf.pem" -noout -ext keyUsage 2>/dev/null | tail -n +2 | sed 's/^ *//')"
  if [ -n "$ku" ] && ! grep -q 'Digital Signature' <<<"$ku"; then
    fail "the certificate '$signer' may not make signatures: its key usage is '$ku', without Digital Signature"
  fi
}

# The chain from the certificate to a root in $trust, through the intermediates that the PKCS#12
# file carries: the signatures carry those and nothing else, so an intermediate found only in --ca
# would leave every user's Windows without a chain.
check_chain() {
  local untrusted=() result depth subject issuer
  [ -s "$key_dir/chain.pem" ] && untrusted=(-untrusted "$key_dir/chain.pem")
  if result="$(openssl verify -show_chain -CAfile "$trust" "${untrusted[@]}" "$key_dir/leaf.pem" 2>&1)"; then
    # Chain lines: "depth=N: subject", "(untrusted)" when it came from the PKCS#12 file, the root last.
    local lines last
    mapfile -t lines < <(grep '^depth=' <<<"$result")
    last=$((${#lines[@]} - 1))
    for ((depth = 1; depth < last; depth++)); do
      if [[ "${lines[$depth]}" != *"(untrusted)" ]]; then
        subject="$(sed -E 's/^depth=[0-9]+: //' <<<"${lines[$depth]}")"
        fail "the intermediate certificate '$subject' is in $trust but not in $(basename "${pkcs12:-the key}"):" \
             "the signatures carry only the PKCS#12 file's certificates, so Windows could not build the chain." \
             "Export the certificate with its whole chain, or add the intermediate: openssl pkcs12 -export" \
             "-in cert.pem -inkey key.pem -certfile intermediate.pem -out company.p12"
      fi
    done
    echo "${lines[*]}" | sed 's/depth=/\n  depth=/g' >"$key_dir/chain.txt"
    return 0
  fi
  echo "$result" >"$key_dir/verify.txt"
  local error code
  error="$(grep -E '^error [0-9]+ at [0-9]+ depth lookup:' <<<"$result" | head -n 1)"
  code="$(sed -E 's/^error ([0-9]+) at.*/\1/' <<<"$error")"
  depth="$(sed -E 's/^error [0-9]+ at ([0-9]+) .*/\1/' <<<"$error")"
  subject="$(grep -B1 -E '^error [0-9]+ at' <<<"$result" | head -n 1)"
  issuer="$(issuer_of "$subject")"
  case "$code" in
    20 | 2)
      if ((depth == 0)); then
        fail "the chain of '$signer' stops: its issuer '$issuer' is neither in $(basename "${pkcs12:-the key}") nor in $trust." \
             "If '$issuer' is an intermediate, export the certificate with its whole chain; if it is the" \
             "company's root, pass it with --ca"
      fi
      fail "the chain stops at '$subject': its issuer '$issuer' is not in $trust; pass the root with --ca" ;;
    19 | 18)
      fail "the chain ends at the root '$subject', which is not in $trust; pass that root with --ca if it is the company's" ;;
    10) fail "the chain's certificate '$subject' has expired; export the certificate with the CA's current chain" ;;
    9) fail "the chain's certificate '$subject' is not valid yet" ;;
    *) fail "the certificate does not chain up to a root in $trust: ${error:-$result}" ;;
  esac
}

# The issuer of the certificate (leaf or PKCS#12 chain) with this subject, as openssl prints names.
issuer_of() {
  local subject="$1" file
  local dir="$key_dir/certs"
  rm -rf "$dir" && mkdir -p "$dir"
  cat "$key_dir/leaf.pem" "$key_dir/chain.pem" |
    awk -v dir="$dir" '/BEGIN CERTIFICATE/ { n++ } n { print > (dir "/" n ".pem") }'
  for file in "$dir"/*.pem; do
    [ -f "$file" ] || continue
    if [ "$(openssl x509 -in "$file" -noout -subject | sed 's/^subject= *//')" = "$subject" ]; then
      openssl x509 -in "$file" -noout -issuer | sed 's/^issuer= *//'
      return
    fi
  done
  echo "unknown"
}

# A small script signed and checked exactly as the Windows files will be: osslsigncode accepts the
# key, the time-stamp authority answers an RFC 3161 request, and the result verifies against $trust
# (and $tsa_trust).
trial_signature() {
  local probe="$key_dir/probe.ps1" signed="$key_dir/probe-signed.ps1" log="$key_dir/trial-signature.log"
  printf 'Write-Output "tools/release: trial signature"\r\n' >"$probe" || fail "cannot write $probe"
  if ! osslsigncode sign "${sign_args[@]}" -h sha256 -in "$probe" -out "$signed" >"$log" 2>&1; then
    local reason
    reason="$(osslsigncode_reason "$log")"
    if [ -n "$timestamp_url" ] && grep -q -E 'HTTP failure|timestamping failed|Time-Stamp' "$log"; then
      fail "the time-stamp authority at $timestamp_url did not answer an RFC 3161 request: $reason (whole" \
           "output: $log). Check the URL (the authority's RFC 3161 address, usually http://) and the network"
    fi
    fail "osslsigncode cannot sign with this key: $reason (whole output: $log)"
  fi
  local verdict
  if ! verdict="$(node "$root/release/check-authenticode.js" --ca "$trust" --tsa-ca "$tsa_trust" \
      ${timestamp_url:+--timestamped} --log "$key_dir/trial-verify.log" "$signed" 2>&1)"; then
    if [ -n "$timestamp_url" ] && grep -q 'time stamp' <<<"$verdict"; then
      fail "the time stamp from $timestamp_url does not verify: ${verdict#*: }. Pass the time-stamp" \
           "authority's root with --tsa-ca (whole output: $key_dir/trial-verify.log)"
    fi
    fail "a trial signature does not verify: ${verdict#*: } (whole output: $key_dir/trial-verify.log)"
  fi
}

# What osslsigncode says went wrong, in a line: its own messages, and the reasons (with their
# details) of OpenSSL's error lines ("...:error:<code>:<library>:<function>:<reason>:<file>:<line>:<details>").
osslsigncode_reason() {
  grep -v -E '^(Connecting to|Failed$|Script file format|Signature position|RFC 3161 timestamping failed|Use the "-t" option|Unable to set unauthenticated attributes|$)' "$1" |
    awk -F: '/:error:[0-9A-F]+:/ {
        details = ""; for (i = 9; i <= NF; i++) details = details (i > 9 ? ":" : "") $i
        print $6 (details != "" ? " (" details ")" : ""); next }
      { print }' |
    awk '!seen[$0]++' | head -n 4 | paste -s -d ';' | sed 's/;/; /g'
}

step_sign() {
  begin sign
  # No time stamp unless asked for, a fixed signing time: RSA PKCS#1 v1.5 signatures are
  # deterministic, so the signed bytes are the same on every run.
  local name
  for name in "${windows_files[@]}"; do
    logged osslsigncode sign "${sign_args[@]}" -h sha256 -n "Fennor Works" -time "$signing_time" \
      -in "$stage/windows-x64/$name.unsigned" -out "$stage/windows-x64/$name"
    rm -f "$stage/windows-x64/$name.unsigned"
  done
}

# SHA256SUMS.p7s: a detached CMS signature of SHA256SUMS by the release key, with the intermediates.
# No signed attributes (so no signing time): the same key and sums give the same bytes.
sign_sums() {
  local log="$logs/${step// /-}.log"
  openssl cms -sign -binary -noattr -md sha256 "${cms_args[@]}" -in "$stage/SHA256SUMS" \
    -outform DER -out "$stage/SHA256SUMS.p7s" >>"$log" 2>&1 ||
    fail "cannot sign SHA256SUMS: $(tail -n 2 "$log" | tr '\n' ' ')(whole output: $log)"
}
