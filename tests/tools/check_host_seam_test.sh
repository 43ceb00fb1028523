#!/bin/sh
# The host seam check, run on a small tree of its own: every kind of include
# it must catch is reported with its file and line, and what is allowed
# (the library's own headers, standard headers, the excepted folders, the
# password module's libsodium) is not.
set -u
check=${1:?usage: check_host_seam_test.sh CHECK_SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/common" "$tree/host" "$tree/tests" "$tree/tuner" "$tree/build-x" "$tree/data"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# A clean tree passes.
printf '#include <cstdio>\n#include "host/file.h"\n#include <string>\n' > "$tree/common/clean.cpp"
printf '#include <unistd.h>\n#include <SDL2/SDL.h>\n#include <png.h>\n' > "$tree/host/ok.cpp"
printf '#include <unistd.h>\n#include <sodium.h>\n' > "$tree/tests/ok_test.cpp"
printf '#include <filesystem>\n' > "$tree/data/make.cpp"
printf '#include <sys/stat.h>\n' > "$tree/build-x/generated.cpp"
printf '#include <sodium.h>\n' > "$tree/tuner/password.cpp"
out=$("$check" "$tree" 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] || fail "clean tree: exit $rc, output: $out"
[ -z "$out" ] || fail "clean tree printed: $out"

# Each forbidden include outside host/ is reported as FILE:LINE.
cat > "$tree/common/bad.cpp" <<'SRC'
#include <cstdio>
#include <unistd.h>
#  include <sys/stat.h>
#include <filesystem>
#include <csignal>
#include "poll.h"
SRC
printf '#include <sodium.h>\n' > "$tree/common/hash.cpp"
printf '#include <SDL.h>\n' > "$tree/tuner/view.h"
printf '#include <png.h>\n' > "$tree/tuner/snap.cpp"
printf '#include <sodium.h>\n' > "$tree/host/crypt.cpp"
out=$("$check" "$tree" 2>/dev/null); rc=$?
[ "$rc" -eq 1 ] || fail "bad tree: exit $rc"
for expected in common/bad.cpp:2: common/bad.cpp:3: common/bad.cpp:4: common/bad.cpp:5: \
                common/bad.cpp:6: common/hash.cpp:1: tuner/view.h:1: tuner/snap.cpp:1: \
                host/crypt.cpp:1:; do
  printf '%s\n' "$out" | grep -q "^$expected" || fail "not reported: $expected (output: $out)"
done
printf '%s\n' "$out" | grep -q "^common/bad.cpp:1:" && fail "<cstdio> reported"
printf '%s\n' "$out" | grep -qE "^(tests|data|build-x)/|tuner/password" && fail "an excepted file reported: $out"

[ "$failures" -eq 0 ] && echo "check-host-seam: all cases pass"
[ "$failures" -eq 0 ]
