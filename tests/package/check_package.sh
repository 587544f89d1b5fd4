#!/bin/sh
# Builds the Debian package from this build, unpacks it into a scratch root
# and checks that it holds every file a desktop and a shell need, that its
# dependencies were found, and that the programs run from it.
# Usage: check_package.sh BUILD_DIR SAMPLE_MAP.csv
set -eu
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/kestrix_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $work/out"
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6widgets6 libarchive13 libsqlite3-0; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in \
    usr/bin/kestrix usr/bin/kestrix-cli \
    usr/libexec/kestrix/kestrix-history usr/libexec/kestrix/kestrix-cli-update usr/libexec/kestrix/kestrix-cli-map usr/libexec/kestrix/kestrix-cli-extra \
    usr/share/applications/kestrix.desktop \
    usr/share/mime/packages/kestrix.xml \
    usr/share/metainfo/org.kestrix.Kestrix.metainfo.xml \
    usr/share/man/man1/kestrix-cli.1.gz usr/share/man/man1/kestrix.1.gz \
    usr/share/bash-completion/completions/kestrix-cli \
    usr/share/icons/hicolor/scalable/apps/kestrix.svg \
    usr/share/icons/hicolor/16x16/apps/kestrix.png usr/share/icons/hicolor/32x32/apps/kestrix.png \
    usr/share/icons/hicolor/48x48/apps/kestrix.png usr/share/icons/hicolor/256x256/apps/kestrix.png \
    usr/share/doc/kestrix/copyright usr/share/doc/kestrix/changelog.gz \
    usr/share/kestrix/systemd/kestrix-update.service.in usr/share/kestrix/systemd/kestrix-update.timer.in
do
    [ -e "$root/$f" ] || fail "missing $f"
done
grep -q '^MimeType=.*text/csv' "$root/usr/share/applications/kestrix.desktop" || fail "desktop entry does not offer CSV files"
desktop-file-validate "$root/usr/share/applications/kestrix.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.kestrix.Kestrix.metainfo.xml" \
    || fail "AppStream metadata"
# The installed page reads as man shows it, and it and the completion are
# the ones the packaged program makes from its commands.
man -l "$root/usr/share/man/man1/kestrix-cli.1.gz" 2>"$work/man.err" | grep -q 'VIEW OPTIONS' || fail "manual page"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "manual page warnings"; }
"$root/usr/bin/kestrix-cli" --man-page > "$work/made.1"
zcat "$root/usr/share/man/man1/kestrix-cli.1.gz" | cmp -s - "$work/made.1" \
    || fail "manual page differs from kestrix-cli --man-page"
"$root/usr/bin/kestrix-cli" --bash-completion | cmp -s - "$root/usr/share/bash-completion/completions/kestrix-cli" \
    || fail "completion differs from kestrix-cli --bash-completion"

# The programs from the package, not from the build.
cli="$root/usr/bin/kestrix-cli"
"$cli" --version | grep -q '^kestrix-cli 1\.' || fail "--version"
"$cli" list "$sample" --mode alliances -o "$work/alliances.txt" || fail "list"
[ -s "$work/alliances.txt" ] || fail "list wrote nothing"
"$cli" map "$sample" --land 1 -o "$work/land1.png" || fail "map helper from the package"
[ -s "$work/land1.png" ] || fail "map wrote nothing"

# A scheduled update from the package's templates, its service's command run
# by hand as the timer would: a document without an update URL fails at
# once, and the run says so in the log beside the history.
"$cli" import "$sample" -o "$work/scheduled.kxd" || fail "import"
units="$work/config/systemd/user"
XDG_CONFIG_HOME="$work/config" KESTRIX_SYSTEMCTL=true KESTRIX_HISTORY="$work/state/history.sqlite" \
    "$cli" schedule "$work/scheduled.kxd" --every day --at 05:45 || fail "schedule"
service=$(ls "$units"/kestrix-update-*.service) || fail "no service unit"
grep -q '^OnCalendar=\*-\*-\* 05:45:00$' "${service%.service}.timer" || fail "timer"
if command -v systemd-analyze >/dev/null; then
    mkdir -p -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify "${service%.service}.timer" "$service" \
        || fail "systemd-analyze verify"
fi
command=$(sed -n 's/^ExecStart=//p' "$service")
environment=$(sed -n 's/^Environment="\(.*\)"$/\1/p' "$service")
env -u KESTRIX_HISTORY "$environment" sh -c "$command" && fail "an update without URL succeeded"
grep -q 'failed.*scheduled.kxd.*Поле URL' "$work/state/scheduled-updates.log" || fail "the run left no log line"
echo "package ok"
