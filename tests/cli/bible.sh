#!/usr/bin/env bash
# The Bible translation modules of the interface build: their shape and their data, and that they
# are carried in the program as files of their own.
set -u
BUILD=$1
SRC=$2
exec node "$SRC/tests/cli/bible-modules.mjs" "$SRC/ui" "$BUILD/generated/embedded/embedded_table.cpp"
