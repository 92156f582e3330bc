#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program answers --help and --version and exits, with no display
# (the caller clears DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM).
#   window_info_test.sh PICTORVA VERSION
set -uo pipefail
program=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }

# In the locale's language: English, and the Chinese of the code under C.
for case in 'en_US.UTF-8:^Usage: pictorva ' 'C:^用法: pictorva '; do
  out=$(LC_ALL=${case%%:*} timeout 20 "$program" --help 2>&1); rc=$?
  [ $rc -eq 0 ] || fail "--help exited with $rc: $out"
  grep -q "${case#*:}" <<<"$out" || fail "LC_ALL=${case%%:*} --help printed: $out"
done
for flag in --version -V; do
  out=$(timeout 20 "$program" "$flag" 2>&1); rc=$?
  [ $rc -eq 0 ] || fail "$flag exited with $rc: $out"
  [ "$out" = "pictorva $version" ] || fail "$flag printed: $out"
done
echo "window info ok"
