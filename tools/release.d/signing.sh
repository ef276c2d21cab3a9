# The signing key and the Authenticode signatures of the Windows files.

# Sets sign_args (osslsigncode's key arguments), signer and signing_note.
step_signing_key() {
  begin "signing key"
  signing_dir="$root/release/test-signing"
  sign_args=()
  if [ -n "$pkcs12" ]; then
    [ -f "$pkcs12" ] || fail "--pkcs12 $pkcs12: no such file"
    [ -f "$password_file" ] || fail "--password-file $password_file: no such file"
    pkcs12="$(realpath "$pkcs12")" password_file="$(realpath "$password_file")"
    # Fail before the long build, not after it: the password must open the file, and the file must
    # hold a certificate. -legacy: files exported by older Windows use RC2 and 3DES, which OpenSSL 3
    # reads only through its legacy provider (osslsigncode loads it too).
    openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts -out /dev/null \
      2>"$logs/pkcs12.err" ||
      fail "cannot open $pkcs12 with the password in $password_file: $(head -n 1 "$logs/pkcs12.err")"
    signer="$(openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts 2>/dev/null |
      openssl x509 -noout -subject -fingerprint -sha256 2>/dev/null | tr "\n" " " | sed "s/ *\$//")"
    [ -n "$signer" ] || fail "$pkcs12 holds no certificate"
    sign_args=(-pkcs12 "$pkcs12" -readpass "$password_file")
    signing_note="certificate from $(basename "$pkcs12"): $signer"
    echo "release: signing with $signer"
  else
    local f
    for f in signing-cert.pem signing-key.pem ca.pem; do
      [ -f "$signing_dir/$f" ] || fail "release/test-signing/$f is missing"
    done
    signer="$(openssl x509 -in "$signing_dir/signing-cert.pem" -noout -subject -fingerprint -sha256 |
      tr '\n' ' ' | sed "s/ *\$//")"
    sign_args=(-certs "$signing_dir/signing-cert.pem" -key "$signing_dir/signing-key.pem")
    signing_note="TEST certificate (release/test-signing, trusted by no one): $signer"
    echo "release: signing with the TEST certificate from release/test-signing/ (not for distribution)"
  fi
  if [ -n "$timestamp_url" ]; then
    sign_args+=(-ts "$timestamp_url")
    signing_note+="; time-stamped by $timestamp_url"
  fi
}

step_sign() {
  begin sign
  # The source date as signing time and no time stamp (unless asked for): RSA PKCS#1 v1.5 signatures
  # are deterministic, so the signed bytes are the same on every run.
  local name
  for name in "${windows_files[@]}"; do
    logged osslsigncode sign "${sign_args[@]}" -h sha256 -n "Fennor Works" -time "$SOURCE_DATE_EPOCH" \
      -in "$stage/windows-x64/$name.unsigned" -out "$stage/windows-x64/$name"
    rm -f "$stage/windows-x64/$name.unsigned"
  done
}

# The file of trust anchors the bundle's signatures are checked against.
trust_anchors() {
  if [ -n "$pkcs12" ]; then
    # A real certificate must chain up to a root in the system's store or to one that the PKCS#12
    # file carries.
    local trust="$logs/trust.pem"
    { cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null
      openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file" -nokeys -cacerts 2>/dev/null; } >"$trust"
    echo "$trust"
  else
    echo "$signing_dir/ca.pem"
  fi
}
