#!/usr/bin/env bash
# sign.sh DIR IN OUT -- signs the program IN into OUT with Authenticode
# (osslsigncode), as a vendor would, with a certificate of our own made
# here on first use and kept in DIR (cert.pem, key.pem) for the run.
# Test runs only: the certificate is self-made, never committed.
set -euo pipefail
dir="$1" in="$2" out="$3"
for tool in openssl osslsigncode; do
    command -v "$tool" >/dev/null || { echo "sign.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
mkdir -p "$dir"
if [ ! -f "$dir/cert.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Updatekit test vendor" \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
fi
rm -f "$out"
osslsigncode sign -certs "$dir/cert.pem" -key "$dir/key.pem" -h sha256 \
    -n "Updatekit test" -in "$in" -out "$out" >/dev/null
