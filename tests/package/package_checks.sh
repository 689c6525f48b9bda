#!/usr/bin/env bash
# Checks of the Debian packages that scripts/package made in PACKAGE_DIR:
#   package_checks.sh installed PACKAGE_DIR  both packages unpacked into a temporary root (dpkg-deb -x):
#       the programs find their libraries and answer --help; run by a user who may not write the root's
#       /usr/bin, the program keeps its accounts in the XDG data folder, and the launcher installs the
#       installed sandbox's signed release there and starts it
#   package_checks.sh lintian PACKAGE_DIR    lintian reports no error
#   package_checks.sh units PACKAGE_DIR      systemd-analyze verify passes on both unit templates (system
#       and user), inside the unpacked root
set -euo pipefail
check=$1
dir=$(cd "$2" && pwd)
program_deb=$(ls "$dir"/velbrin5_*.deb)
sandbox_deb=$(ls "$dir"/velbrin5-sandbox_*.deb)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$check" = lintian ]; then
  exec lintian --fail-on error "$program_deb" "$sandbox_deb"
fi

work=$(mktemp -d)
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$sandbox_deb" "$root"
bin=$root/usr/bin

if [ "$check" = units ]; then
  # Documentation=man:Velbrin5(1) is looked up with man, in the unpacked root's pages.
  export MANPATH=$root/usr/share/man
  instance=velbrin5-headless@sbx-advertiser.service
  verify() {  # scope folder [--root=ROOT]: verifies an instance of the template in that folder
    local out
    out=$(cd "$2" && XDG_RUNTIME_DIR="$work/run" systemd-analyze "$1" "${@:3}" verify "$instance" 2>&1) ||
      fail "systemd-analyze $1 verify: $out"
    [ -z "$out" ] || fail "systemd-analyze $1 verify warns: $out"
    echo "verified $1 velbrin5-headless@.service"
  }
  system_unit=$root/lib/systemd/system/velbrin5-headless@.service
  user_unit=$root/usr/lib/systemd/user/velbrin5-headless@.service
  [ -f "$system_unit" ] && [ -f "$user_unit" ] || fail "the unit templates are not in the package"
  # The system unit inside the unpacked root, with the units it names (sysinit.target,
  # network-online.target, ...) from this machine's systemd.
  cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
  verify --system "$(dirname "$system_unit")" --root="$root"
  # The user manager takes no other root: the user unit as it is but for the program's path, which
  # points into the unpacked root.
  mkdir -m 0700 "$work/run" "$work/user"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$user_unit" >"$work/user/velbrin5-headless@.service"
  grep -q "^ExecStart=$root/usr/bin/Velbrin5 " "$work/user/velbrin5-headless@.service" ||
    fail "the user unit does not start /usr/bin/Velbrin5"
  verify --user "$work/user"
  exit 0
fi

[ "$check" = installed ] || fail "unknown check $check"

# The libraries the programs need all come from the system.
for program in Velbrin5 Velbrin_launcher velbrin-sandbox; do
  missing=$(ldd "$bin/$program" | grep "not found" || true)
  [ -z "$missing" ] || fail "$program: $missing"
done

for program in Velbrin5 Velbrin_launcher; do
  help=$("$bin/$program" --help) || fail "$program --help exits with $?"
  grep -q "^usage: $program " <<<"$help" || fail "$program --help prints no usage: $help"
  grep -q "^exit status:\$" <<<"$help" && grep -q "^  2  " <<<"$help" ||
    fail "$program --help names no exit status: $help"
done

# A user who may not write the root's /usr/bin, as a user cannot write the real one: root runs the programs
# as nobody, others take the write permission away.
home=$work/home
mkdir -p "$home"
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  chmod a-w "$bin"
fi
user_env=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
          XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen)
installed=$(ls -A "$bin")
data=$home/data/Velbrin5

out=$(printf 'sbx-pass-1234\n' | "${as_user[@]}" "${user_env[@]}" "$bin/Velbrin5" --add-account sbx-advertiser 0) ||
  fail "Velbrin5 --add-account exits with $?: $out"
[ "$out" = "account sbx-advertiser added to $data/naver_IdList.txt" ] || fail "Velbrin5 --add-account: $out"
[ -s "$data/naver_IdList.txt" ] || fail "no account list in $data"

# The launcher, with the vendor played by the installed sandbox: the verified release goes to the data
# folder, which the program started from there takes as its data folder too.
openssl genpkey -algorithm ed25519 -out "$work/release.pem" 2>/dev/null
openssl pkey -in "$work/release.pem" -pubout -out "$work/release.pub.pem"
"$bin/velbrin-sandbox" --port 0 --release-key "$work/release.pem" >"$work/url" 2>"$work/sandbox.log" &
sandbox_pid=$!
for _ in $(seq 1 100); do [ -s "$work/url" ] && break; sleep 0.1; done
url=$(head -n 1 "$work/url")
[ -n "$url" ] || fail "the sandbox did not start: $(cat "$work/sandbox.log")"
out=$("${as_user[@]}" "${user_env[@]}" "$bin/Velbrin_launcher" --headless --sandbox "$url" \
        --key-file "$work/release.pub.pem" 2>&1) || fail "Velbrin_launcher exits with $?: $out"
grep -q "Started: $data/Velbrin5\$" <<<"$out" || fail "Velbrin_launcher started no program in $data: $out"
[ -x "$data/Velbrin5" ] && [ -s "$data/Velbrin5.sig" ] && [ -s "$data/Velbrin_launcher.ini" ] ||
  fail "the launcher's files are not in $data: $(ls -A "$data")"

[ "$(ls -A "$bin")" = "$installed" ] || fail "something was written to /usr/bin: $(ls -A "$bin")"
echo "installed programs answer --help and keep their files in $data"
