#!/usr/bin/env bash
# Browser tests of the UI kit: Debian's chromium (through playwright-core)
# against the component gallery, which only the development server serves.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here/web"
if [[ ! -d node_modules/vite ]]; then
  echo "web dependencies are missing (run scripts/bootstrap)"; echo "RESULT 0 1"; exit 1
fi

port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
log=$(mktemp)
report=$(mktemp --suffix=.json)
# Other runs of this suite (several engineers share the tree) may serve the
# same project at the same time, each on its own port.
node node_modules/vite/bin/vite.js --host 127.0.0.1 --port "$port" --strictPort --bypass-lock --clearScreen false >"$log" 2>&1 &
server=$!
stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -f "$log"
}
trap 'stop_server; rm -f "$report"' EXIT

ready=0
for _ in $(seq 1 240); do
  if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$port/gallery.html" 2>/dev/null; then ready=1; break; fi
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.25
done
if [[ $ready != 1 ]]; then
  echo "development server did not start:"; cat "$log"
  stop_server; rm -f "$report"; trap - EXIT
  echo "RESULT 0 1"; exit 1
fi

KIT_BASE_URL="http://127.0.0.1:$port" node node_modules/vitest/vitest.mjs run --config e2e-kit/vitest.config.ts --outputFile.json="$report"
rc=$?
stop_server; trap - EXIT
result=$(node -e '
const fs = require("fs");
try {
  const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  const failedSuites = r.testResults.filter(t => t.status === "failed" && t.assertionResults.length === 0).length;
  console.log(`RESULT ${r.numPassedTests} ${r.numFailedTests + failedSuites}`);
} catch (e) { console.log("RESULT 0 1"); }
' "$report")
rm -f "$report"
echo "$result"
exit $rc
