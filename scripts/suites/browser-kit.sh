#!/usr/bin/env bash
# Browser tests of the UI kit: Debian's chromium (through playwright-core)
# against the component gallery, which only the development server serves.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here/web"
if [[ ! -d node_modules/vite ]]; then
  echo "web dependencies are missing (run scripts/bootstrap)"; echo "RESULT 0 1"; exit 1
fi

log=$(mktemp)
server=
stop_server() {
  if [[ -n $server ]] && kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
}
trap 'stop_server; rm -f "$log"' EXIT

# Other runs of this suite (several engineers share the tree) may serve the
# same project at the same time, each on its own free port; when another
# process takes the port before the server binds it, the server starts again
# on another. The wait for it to answer is meant for a loaded machine.
ready=0
for _attempt in 1 2 3 4 5; do
  port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  node node_modules/vite/bin/vite.js --host 127.0.0.1 --port "$port" --strictPort --bypass-lock --clearScreen false >"$log" 2>&1 &
  server=$!
  for _ in $(seq 1 1200); do
    if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
      "http://127.0.0.1:$port/gallery.html" 2>/dev/null; then ready=1; break; fi
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.25
  done
  [[ $ready == 1 ]] && break
  stop_server
  grep -q 'already in use' "$log" || break
done
if [[ $ready != 1 ]]; then
  echo "development server did not start:"; cat "$log"
  echo "RESULT 0 1"; exit 1
fi

KIT_BASE_URL="http://127.0.0.1:$port" node "$here/scripts/suites/vitest-suite.mjs" --config=e2e-kit/vitest.config.ts
exit $?
