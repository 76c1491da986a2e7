#!/usr/bin/env bash
# A first look at the agent without any real equipment: starts the clinic
# server stand-in, an agent in listen mode posting to it, and sends one
# hematology result from the analyzer simulator. Everything stays on
# 127.0.0.1 and is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

./build/tests/standins/clinic_server/clinic-server-standin --port 18080 --key demo-key &
sleep 1
cat > "$work/config.json" <<JSON
{"server_url": "http://127.0.0.1:18080", "api_key": "demo-key"}
JSON
./build/src/app/korvane-agent --config "$work/config.json" --listen 127.0.0.1:16100 &
sleep 1
./build/tests/standins/analyzer/analyzer-sim send 127.0.0.1 16100 tests/fixtures/hl7/mindray_hematology.hl7
sleep 2
echo "demo: done (the stand-in printed what it received above)"
