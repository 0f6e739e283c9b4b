#!/usr/bin/env bash
# The router lab (lab/lab): ./lab.sh up | down | status | exec [--host H] CMD | console | scenario NAME
exec "$(dirname "$(readlink -f "$0")")/lab/lab" "$@"
