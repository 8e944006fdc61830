#!/bin/sh
# Makes the certificates of the encrypted FTP tests in the folder OUT:
#   ca.pem            the company's certificate authority the device trusts
#   other-ca.pem      an authority the device does not trust
#   server.key        the servers' one key
#   good.pem          for 127.0.0.1 and localhost, from ca.pem, valid now
#   wrong-name.pem    from ca.pem, valid now, for another host only
#   expired.pem       for 127.0.0.1 and localhost, from ca.pem, expired in 2020
#   foreign.pem       for 127.0.0.1 and localhost, from other-ca.pem
# Usage: make-test-certs.sh OUT
set -eu
out=$1
mkdir -p "$out"
cd "$out"

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out server.key 2>/dev/null

authority() {  # name, subject
  mkdir -p "$1.db/new"
  : > "$1.db/index.txt"
  echo 1000 > "$1.db/serial"
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1.key" 2>/dev/null
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 3650 -sha256 \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -out "$1.pem" 2>/dev/null
  cat > "$1.cnf" <<CNF
[ca]
default_ca = own
[own]
database = $1.db/index.txt
new_certs_dir = $1.db/new
serial = $1.db/serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
x509_extensions = server
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
}

certificate() {  # authority, out, subjectAltName, then openssl ca's validity options
  ca=$1 file=$2 san=$3
  shift 3
  openssl req -new -key server.key -subj "/CN=Trelan test server" -addext "subjectAltName=$san" \
    -out "$file.csr" 2>/dev/null
  openssl ca -batch -notext -config "$ca.cnf" -cert "$ca.pem" -keyfile "$ca.key" \
    -in "$file.csr" -out "$file" "$@" 2>/dev/null
}

authority ca "/CN=Trelan Test Company CA"
authority other-ca "/CN=Some Other CA"
certificate ca good.pem "IP:127.0.0.1,DNS:localhost" -days 30
certificate ca wrong-name.pem "DNS:ftp.elsewhere.example" -days 30
certificate ca expired.pem "IP:127.0.0.1,DNS:localhost" -startdate 20200101000000Z -enddate 20200201000000Z
certificate other-ca foreign.pem "IP:127.0.0.1,DNS:localhost" -days 30
