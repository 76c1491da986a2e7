#!/usr/bin/env bash
# Sets everything up, then runs the agent's main job (live mode on defaults
# when no flags are given; flags are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/src/app/korvane-agent "$@"
