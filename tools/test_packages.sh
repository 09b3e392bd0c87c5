#!/usr/bin/env bash
# Makes sure Debian's packages that the whole test suite needs beyond the base image are here:
# pybind11-dev and python3-dev (to build the Python module), python3-pytest (to run its tests),
# python3-distributed (the sweeps' tests run steps on a Dask cluster), python3-numpy,
# python3-pandas and python3-networkx (networks from columns and frames, tables into pandas, the
# export to NetworkX), python3-matplotlib (satroute.plot's pictures), and python3-venv and
# python3-pip (the package installed with pip, as users install it; the project's own build
# backend needs no setuptools or wheel).
# Run as root, installs whichever are missing with apt-get (after `apt-get update` if a first try
# fails) and says so; otherwise prints the line that installs them and fails. Then runs the given
# command, if any:
#
#   tools/test_packages.sh cmake --workflow --preset test
set -euo pipefail

packages=(pybind11-dev python3-dev python3-pytest python3-distributed python3-numpy python3-pandas
          python3-networkx python3-matplotlib python3-venv python3-pip)
missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "The test suite needs Debian's ${missing[*]}. Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "The test suite needs ${missing[*]}: installing with apt-get ..."
    export DEBIAN_FRONTEND=noninteractive
    install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
    if ! "${install[@]}"; then
        echo "apt-get install failed; running apt-get update and trying again"
        apt-get update -q
        "${install[@]}"
    fi
fi

if [ $# -gt 0 ]; then
    exec "$@"
fi
