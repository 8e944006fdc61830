#!/usr/bin/env bash
# make run: the program on a demo folder, with the company server beside it,
# the whole loop from the office's lists to the office's records:
#
#   1. trelan-data makes the demo lists (customers, goods, the company's
#      settings, and a later version of the lists);
#   2. a local FTP server (pyftpdlib on 127.0.0.1, a free port, a user with a
#      random password) with the folders "data" and "orders";
#   3. the office publishes the lists to it (trelan-data publish): the base
#      archive of a new series, then the later lists as its first update;
#   4. BUILD/demo becomes a program folder whose Local.cfg points at that
#      server, with the operator already set;
#   5. with a display, the program is copied into BUILD/demo (its folder is
#      the folder of its executable) and started there: "Preuzmi podatke"
#      (Ctrl+D) fetches the archives, "Pošalji" sends to the same server.
#      Without one (DISPLAY and WAYLAND_DISPLAY unset) a scripted walk
#      through trelan-cli takes its place: the device downloads the archives,
#      finds goods by name, and sends an order;
#   6. the office collects the orders that arrived (trelan-data collect) into
#      its records, BUILD/demo-office/orders.csv.
#
# The server is stopped when the program or the script ends, however it
# ends. Exit status 0 only when every step worked.
set -euo pipefail

build=${1:-build}
cd "$(dirname "$0")/.."
cli="$build/trelan-cli"
tool="$build/trelan-data"
program="$build/trelan"
python=/usr/bin/python3
window=1
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && window=0

say() { printf '\n== %s\n' "$*"; }
fail() {
  printf 'run-demo: %s\n' "$*" >&2
  exit 1
}

missing=()
[ -x "$cli" ] || missing+=("$cli (build it: make build)")
[ -x "$tool" ] || missing+=("$tool (build it: make build)")
if [ ! -x "$python" ] || ! "$python" -I -c 'import pyftpdlib' 2>/dev/null; then
  missing+=("pyftpdlib for $python (install it: make deps, Debian package python3-pyftpdlib)")
fi
[ $window = 0 ] || [ -x "$program" ] || missing+=("$program (build it: make build)")
if [ -x "$cli" ]; then
  commands=$("$cli" --help 2>&1 || true)
  needed=("config set")
  [ $window = 1 ] || needed+=("download" "goods search" "order " "send ")
  for c in "${needed[@]}"; do
    grep -q -- "$c" <<<"$commands" || missing+=("the trelan-cli command '${c% }'")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  printf 'run-demo: the demo cannot run yet; missing:\n' >&2
  printf '  - %s\n' "${missing[@]}" >&2
  exit 1
fi

demo="$build/demo"
office="$build/demo-office"
server="$build/demo-server"
rm -rf "$demo" "$office" "$server"
mkdir -p "$server/root/data" "$server/root/orders"
chmod 700 "$server"
server=$(cd "$server" && pwd)

say "The office makes the demo lists (trelan-data demo)"
"$tool" demo "$office"

# The password goes to the server in a private file and to the device on
# standard input; it is never on a command line.
user=trelan
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
umask 077
cat >"$server/ftpd.json" <<EOF
{"root": "$server/root", "user": "$user", "password": "$password",
 "portFile": "$server/port", "log": "$server/ftpd.log"}
EOF
umask 022

# The server binds port 0 and writes the port the kernel chose, so no other
# program can take it between choosing and binding.
"$python" -I - "$server/ftpd.json" >"$server/stderr.log" 2>&1 <<'PY' &
import json, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

with open(sys.argv[1], encoding="utf-8") as f:
    cfg = json.load(f)
logging.basicConfig(filename=cfg["log"], level=logging.INFO, format="%(message)s")
authorizer = DummyAuthorizer()
authorizer.add_user(cfg["user"], cfg["password"], cfg["root"], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.permit_foreign_addresses = False
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(cfg["portFile"] + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(cfg["portFile"] + ".tmp", cfg["portFile"])
server.serve_forever(handle_exit=True)
PY
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

for _ in $(seq 100); do
  [ -s "$server/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the FTP server did not start: $(cat "$server/stderr.log")"
  sleep 0.1
done
[ -s "$server/port" ] || fail "the FTP server did not start within 10 seconds"
port=$(cat "$server/port")

# The office's connection; the password is given on standard input.
umask 077
cat >"$office/ftp.ini" <<EOF
address=127.0.0.1
port=$port
user=$user
dataFolder=data
ordersFolder=orders
EOF
umask 022

say "The office publishes the lists: the base archive of a new series (trelan-data publish)"
"$tool" publish --folder "$office" --customers "$office/customers.csv" --goods "$office/goods.csv" \
  --config "$office/Trelan.ini" --password-stdin <<<"$password" || fail "the publication was refused"
say "The office publishes the later lists: the series' first update (trelan-data publish)"
"$tool" publish --folder "$office" --customers "$office/customers-001.csv" --goods "$office/goods-001.csv" \
  --config "$office/Trelan.ini" --password-stdin <<<"$password" || fail "the update was refused"

collect() {
  say "The office collects the orders into its records (trelan-data collect)"
  # It takes an order file once the file has rested on the server for two
  # seconds (one still being written is left for the next run).
  sleep 3
  "$tool" collect --folder "$office" --config "$office/Trelan.ini" --password-stdin <<<"$password" ||
    fail "the collection failed"
  if [ -s "$office/orders.csv" ]; then
    echo "$office/orders.csv:"
    cat "$office/orders.csv"
  fi
}

say "The device's settings: operator and FTP server 127.0.0.1:$port (trelan-cli config set)"
"$cli" --folder "$demo" config set oprCode=1 oprName="Demo operater" nextOrderNo=1 \
  ftpAddress=127.0.0.1 ftpPort="$port" ftpUser="$user" ftpDataFolder=data ftpOrderFolder=orders \
  --password-stdin <<<"$password" || fail "the settings were refused"

if [ $window = 1 ]; then
  cp "$program" "$demo/trelan"
  say "Trelan runs on $demo: Ctrl+D (Meni > Internet > Preuzmi podatke) fetches the demo data, Ctrl+Q ends"
  status=0
  "$demo/trelan" || status=$?
  [ $status -eq 0 ] || exit $status
  collect
  exit 0
fi

echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so a scripted walk through trelan-cli runs instead of the program"

say "The device downloads the data (trelan-cli download)"
"$cli" --folder "$demo" download || fail "the download failed"

say "The device finds goods by name (trelan-cli goods search čokol)"
found=$("$cli" --folder "$demo" goods search čokol) || fail "the goods search failed"
printf '%s\n' "$found" | head -n 8
[ "$(printf '%s\n' "$found" | wc -l)" -gt 1 ] || fail "the goods search found nothing"

customer=$(sed -n '2s/,.*//p' "$office/customers.csv")
article=$(sed -n '2s/,.*//p' "$office/goods.csv")
article2=$(sed -n '3s/,.*//p' "$office/goods.csv")
say "The device takes an order for customer $customer and sends it (trelan-cli order new, send)"
order=$("$cli" --folder "$demo" order new --customer "$customer" --term 15 --delivery 1 \
  --remark "Demo narudžbina" --line "$article:12" --line "$article2:3") || fail "the order was refused"
"$cli" --folder "$demo" send "$order" || fail "the order was not sent"

collect
[ -s "$office/orders.csv" ] || fail "the order is not in the office's records"

say "The demo worked end to end; the program folder is $demo"
