#!/usr/bin/env bash
# Mirelka: installs what is missing, builds, and runs the demo (./run.sh), the whole test
# suite (./run.sh test), or builds the Debian package (./run.sh package).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgsf-1-dev libxml2-dev libxslt1-dev libpugixml-dev libzip-dev libssl-dev libgtest-dev
  libbenchmark-dev fonts-dejavu-core
  libreoffice-writer-nogui
  qt6-qpa-plugins xvfb xauth
  qt6-charts-dev qt6-svg-dev
  xdg-utils libglib2.0-bin libfile-mimeinfo-perl shared-mime-info desktop-file-utils
  help2man appstream man-db unzip qt6-translations-l10n
  libfuse3-dev fuse3
  fiu-utils libfiu-dev strace
)
# Only for ./run.sh package.
PACKAGE_TOOLS=(debhelper dpkg-dev lintian)

install_missing() {  # install_missing PACKAGE...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

build() {  # build DIR [cmake options...]: everything, tests and benchmarks included
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j"$(nproc)"
}

# The Debian package, built from a copy of the tracked sources so that nothing is written
# beside the checkout; the .deb lands in the project folder and lintian reads it.
package() {
  local version stage
  version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
  stage="$ROOT/build-deb"
  rm -rf "$stage"
  mkdir -p "$stage/mirelka-$version"
  if [ -d "$ROOT/.git" ]; then
    git -C "$ROOT" ls-files -z --cached --others --exclude-standard | (cd "$ROOT" && xargs -0 cp --parents -t "$stage/mirelka-$version")
  else
    tar -C "$ROOT" --exclude=./build --exclude=./build-sanitize --exclude=./build-deb --exclude=./demo-data -cf - . |
      tar -C "$stage/mirelka-$version" -xf -
  fi
  echo "Building the package (log: $stage/build.log)"
  if ! (cd "$stage/mirelka-$version" && dpkg-buildpackage -b -us -uc) >"$stage/build.log" 2>&1; then
    tail -n 30 "$stage/build.log"
    echo "The package could not be built; the whole log is $stage/build.log" >&2
    return 1
  fi
  local deb
  deb=$(ls "$stage"/mirelka_"$version"_*.deb)
  cp "$deb" "$ROOT/"
  echo "Lintian:"
  lintian --info --fail-on error "$ROOT/$(basename "$deb")"
  echo
  echo "Built $(basename "$deb"). Install it with:"
  echo "  sudo apt install ./$(basename "$deb")"
}

if [ "${1:-}" = package ]; then
  install_missing "${PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
  package
  exit 0
fi

install_missing "${PACKAGES[@]}"

case "${1:-}" in
  test)
    build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir "$ROOT/build" --output-on-failure -j"$(nproc)"
    # The GUI-free core again under AddressSanitizer and UndefinedBehaviorSanitizer: the
    # readers of outside files must hold on damaged input.
    build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMIRELKA_SANITIZE=ON -DMIRELKA_WITH_UI=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "$ROOT/build-sanitize" --output-on-failure -j"$(nproc)"
    ;;
  "")
    # Only what the demo starts: the programs, the report files and the demo writer.
    configure "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$ROOT/build" -j"$(nproc)" --target mirelka mirelka-cli mirelka-view mirelka-demodata odt_template
    # The demo: a laboratory day generated once into demo-data/, calculated from end to
    # end. The demo keeps its component table (PUBLIC) and settings (XDG) to itself; the
    # desktop program opens on the day's calibration files and pressures.
    DEMO="$ROOT/demo-data"
    # Written once (again when a demo of an older version lacks the weeks of calibrations).
    [ -f "$DEMO/config-machine/Norvane/Spectrel.ini" ] && [ -f "$DEMO/Chromatograms/2026-11-16/cal_01.stg" ] ||
      "$ROOT/build/bin/mirelka-demodata" "$DEMO" >/dev/null
    export PUBLIC="$DEMO" XDG_CONFIG_HOME="$DEMO/config" XDG_CONFIG_DIRS="$DEMO/config-machine"
    export XDG_DATA_HOME="$DEMO/share"
    # The viewer as the program of .stg files, registered in the demo's own data folder:
    # "Открыть" in the main window opens the day's chromatograms with it.
    mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/icons/hicolor/scalable/apps"
    cp "$ROOT/resources/desktop/mirelka-stg.xml" "$XDG_DATA_HOME/mime/packages/"
    cp "$ROOT/resources/desktop/mirelka-view.svg" "$XDG_DATA_HOME/icons/hicolor/scalable/apps/"
    # The entry as shipped (Exec=mirelka-view): the demo finds the program on its PATH, a form
    # every opener reads (xdg-open's generic mode takes no quoted program path).
    cp "$ROOT/resources/desktop/mirelka-view.desktop" "$XDG_DATA_HOME/applications/"
    export PATH="$ROOT/build/bin:$PATH"
    update-mime-database "$XDG_DATA_HOME/mime"
    update-desktop-database "$XDG_DATA_HOME/applications"
    RUNS="$DEMO/Chromatograms/2026-12-14"
    "$ROOT/build/bin/mirelka-cli" --version
    echo "Calculation of the demo day ($RUNS):"
    "$ROOT/build/bin/mirelka-cli" calc \
      --calibration "$RUNS/cal_01.stg" --calibration "$RUNS/cal_02.stg" --calibration "$RUNS/cal_03.stg" \
      --without "$RUNS/sample1_without.stg" --without "$RUNS/sample2_without.stg" \
      --with "$RUNS/sample1_with.stg" --with "$RUNS/sample2_with.stg" \
      --pressure-grad 748,5 --pressure-an 752 --mode 1
    echo "Calibration history of the demo's weeks (mirelka-view: Файл → История градуировки…):"
    "$ROOT/build/bin/mirelka-cli" history "$DEMO/Chromatograms" --from 2026-11-27 | cut -f1-4,6
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      # The desktop program on the demo day: the last session's calibration restored, the
      # browser opening on the day's folder.
      "$ROOT/build/bin/mirelka"
    else
      echo "No display: the desktop program is not started. To try it without one:"
      echo "  PUBLIC=$DEMO XDG_CONFIG_HOME=$DEMO/config XDG_CONFIG_DIRS=$DEMO/config-machine XDG_DATA_HOME=$DEMO/share PATH=$ROOT/build/bin:\$PATH xvfb-run -a $ROOT/build/bin/mirelka"
    fi
    ;;
  *)
    echo "usage: ./run.sh [test|package]" >&2
    exit 2
    ;;
esac
