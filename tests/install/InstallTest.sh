#!/usr/bin/env bash
# The installation on its own: installed into a staging folder (DESTDIR) and moved to
# another place, the programs run from there, with nothing of the build tree on their
# way, and the desktop files pass their validators.
#   InstallTest.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$BUILD" --prefix /usr >"$work/install.log"
# Moved away from where it was installed to: the programs find their files from their own
# folder.
mv "$work/stage/usr" "$work/moved"
prefix="$work/moved"

for f in bin/mirelka bin/mirelka-cli bin/mirelka-view libexec/mirelka/mirelka-cli \
         share/mirelka/Mirelka.xsl share/mirelka/Mirelka.odt \
         share/applications/mirelka.desktop share/applications/mirelka-view.desktop \
         share/metainfo/org.norvane.mirelka.metainfo.xml share/mime/packages/mirelka-stg.xml \
         share/icons/hicolor/scalable/apps/mirelka.svg share/icons/hicolor/scalable/apps/mirelka-view.svg \
         share/man/man1/mirelka.1 share/man/man1/mirelka-view.1 share/man/man1/mirelka-cli.1 \
         share/doc/mirelka/examples/CompsTable.csv share/doc/mirelka/examples/machine-settings.ini; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  for name in mirelka mirelka-view; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$name.png"
    [ -s "$png" ] || fail "no $size px icon $name"
    # A PNG of the size its folder names (width and height at bytes 16 to 23).
    [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
      fail "$png is not $size x $size"
  done
done
# The programs look for nothing in the build tree.
for program in bin/mirelka bin/mirelka-cli bin/mirelka-view libexec/mirelka/mirelka-cli; do
  if readelf -d "$prefix/$program" | grep -qE 'RPATH|RUNPATH'; then fail "$program carries a run path"; fi
done
# The command line itself links no module of drawing; its drawing program does.
if readelf -d "$prefix/bin/mirelka-cli" | grep -qE 'NEEDED.*libQt6(Gui|Widgets|Charts|Svg)'; then
  fail "bin/mirelka-cli links a module of drawing"
fi
readelf -d "$prefix/libexec/mirelka/mirelka-cli" | grep -q 'NEEDED.*libQt6Widgets' ||
  fail "the drawing program links no Qt Widgets"

# The example of the per-machine settings is the one test_platform reads as the programs do.
cmp "$prefix/share/doc/mirelka/examples/machine-settings.ini" "$(dirname "$0")/../../resources/examples/machine-settings.ini" ||
  fail "the installed example settings are not resources/examples/machine-settings.ini"

# The demo day, with its component table taken from the installed example.
"$BUILD/bin/mirelka-demodata" "$work/demo" >"$work/demo.list"
cmp "$prefix/share/doc/mirelka/examples/CompsTable.csv" "$(sed -n 1p "$work/demo.list")" ||
  fail "the example table is not the demo's"
mkdir -p "$work/public/Documents/Spectrel/Mirelka" "$work/elsewhere" "$work/home"
cp "$prefix/share/doc/mirelka/examples/CompsTable.csv" "$work/public/Documents/Spectrel/Mirelka/"
runs="$work/demo/Chromatograms/2026-12-14"
run_cli() {
  (cd "$work/elsewhere" &&
   env -i HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 PUBLIC="$work/public" \
       XDG_CONFIG_HOME="$work/home/.config" "$prefix/bin/mirelka-cli" "$@")
}
calc_args=(calc --calibration "$runs/cal_01.stg" --calibration "$runs/cal_02.stg" --calibration "$runs/cal_03.stg"
           --without "$runs/sample1_without.stg" --without "$runs/sample2_without.stg"
           --with "$runs/sample1_with.stg" --with "$runs/sample2_with.stg"
           --pressure-grad 748,5 --pressure-an 752 --mode 1 --now 2026-12-14T17:05:00)
run_cli "${calc_args[@]}" --html "$work/report.html" --odt "$work/report.odt" >"$work/calc.out" 2>"$work/calc.err" ||
  fail "calc from the installation: $(cat "$work/calc.err")"
[ ! -s "$work/calc.err" ] || fail "calc wrote to standard error: $(cat "$work/calc.err")"
grep -q 'Сходимость калибровки есть' "$work/calc.out" || fail "no convergence in the calculation's output"
# The page is the style sheet's work, with the results in it.
grep -q '<html' "$work/report.html" || fail "the HTML report is no page"
line=$(sed -n 2p "$work/calc.out")
value=${line#*$'\t'}
grep -qF "${value%% *}" "$work/report.html" || fail "the HTML report lacks '$value'"
# The ODT is the template filled in.
unzip -p "$work/report.odt" content.xml >"$work/content.xml" || fail "the ODT report is no package"
grep -qF "${value%% *}" "$work/content.xml" || fail "the ODT report lacks '$value'"
grep -qF "sample1_without.stg" "$work/content.xml" || fail "the ODT report lacks the chromatograms"

# The commands that draw, from the installation: bin/mirelka-cli hands them to the drawing
# program of the moved installation (the build tree is not on any path).
run_cli plot "$runs/cal_01.stg" --png "$work/plot.png" >"$work/plot.out" 2>"$work/plot.err" ||
  fail "plot from the installation: $(cat "$work/plot.err")"
run_cli history "$work/demo/Chromatograms" --png "$work/history.png" >"$work/history.out" 2>"$work/history.err" ||
  fail "history --png from the installation: $(cat "$work/history.err")"
for picture in plot history; do
  [ ! -s "$work/$picture.out" ] || fail "$picture printed: $(cat "$work/$picture.out")"
  # A PNG (its signature) of the default size.
  [ "$(od -An -tx1 -N8 "$work/$picture.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$picture.png is no PNG"
done
[ "$(od -An -tx1 -j16 -N8 "$work/plot.png" | tr -d ' \n')" = "$(printf '%08x%08x' 1200 600)" ] ||
  fail "plot.png is not 1200 x 600"
[ "$(od -An -tx1 -j16 -N8 "$work/history.png" | tr -d ' \n')" = "$(printf '%08x%08x' 1200 900)" ] ||
  fail "history.png is not 1200 x 900"
if [ -n "${MIRELKA_INSTALL_PICTURES:-}" ]; then cp "$work/plot.png" "$work/history.png" "$MIRELKA_INSTALL_PICTURES/"; fi

# Without its template the installation fails, and says so: it never falls back on the
# build tree's copy.
rm "$prefix/share/mirelka/Mirelka.odt"
if run_cli "${calc_args[@]}" --odt "$work/again.odt" >/dev/null 2>"$work/again.err"; then
  fail "calc --odt succeeded without the installed template"
fi
grep -q 'template' "$work/again.err" || fail "the missing template is not named: $(cat "$work/again.err")"
if grep -qF "$BUILD" "$work/again.err"; then fail "the build tree is named: $(cat "$work/again.err")"; fi
[ ! -e "$work/again.odt" ] || fail "a report was written without a template"

# The desktop files pass their validators; the file type is a valid MIME package.
desktop-file-validate "$prefix/share/applications/mirelka.desktop" "$prefix/share/applications/mirelka-view.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.norvane.mirelka.metainfo.xml"
grep -qx 'Exec=mirelka' "$prefix/share/applications/mirelka.desktop" || fail "the menu entry does not start mirelka"
grep -q '^Categories=.*Science;.*Chemistry;' "$prefix/share/applications/mirelka.desktop" ||
  fail "the menu entry is not under Science/Chemistry"
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" 2>"$work/mime.err"
[ ! -s "$work/mime.err" ] || fail "update-mime-database: $(cat "$work/mime.err")"
grep -q 'application/x-mirelka-chromatogram' "$prefix/share/mime/globs2" || fail "the .stg type is not registered"

# Every subcommand has its part in mirelka-cli's manual page, and the other pages read
# without a warning.
commands=$("$prefix/bin/mirelka-cli" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p')
[ -n "$commands" ] || fail "no subcommand in mirelka-cli --help"
for page in mirelka mirelka-view mirelka-cli; do
  LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1" \
    >"$work/$page.txt" 2>"$work/$page.err"
  [ ! -s "$work/$page.err" ] || fail "man $page: $(cat "$work/$page.err")"
done
grep -qF "ПНД Ф 13.1:2:3.25-99" "$work/mirelka-cli.txt" || fail "man mirelka-cli has lost its Cyrillic text"
for command in $commands; do
  grep -qE "^   $command\$" "$work/mirelka-cli.txt" || fail "man mirelka-cli lacks the command $command"
  grep -qF "Usage: mirelka-cli $command" "$work/mirelka-cli.txt" || fail "man mirelka-cli lacks the options of $command"
done
echo "installation checked: $prefix"
