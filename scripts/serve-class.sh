#!/usr/bin/env bash
# The class wall's server for one class: serve-class.sh KLASSE SEATS [PORT] [--cert FILE --key
# FILE] [--cluster]. Configures and starts nats-server (and, with --cluster, two more nodes
# that replicate the class), serves the built page (build-web/), and prints the server, the
# teacher's link and one link a seat. Runs until SIGTERM or SIGINT, which end everything.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/serve_class.py" "$@"
