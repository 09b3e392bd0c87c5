#!/usr/bin/env bash
# The package as users install it with pip, offline, from the sources, with nothing else:
#   1. into a fresh venv of PYTHON (made without pip, given the interpreter's own ensurepip pip,
#      and no setuptools or wheel): install, import, route, the command satroute-view, metadata,
#      uninstall;
#   2. for PYTHON itself, into a folder (pip install --target), without touching the system.
#
# usage: pip_install_test.sh SOURCE_DIR WORK_DIR PYTHON
# Exits 77 (skipped, with the reason) when PYTHON has no venv, or no pip to give a venv.
# The CMake build is kept in WORK_DIR/cmake between runs (SATROUTE_PIP_BUILD_DIR).
set -euo pipefail
source=$1
work=$2
python=$3

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "$*" >&2; exit 1; }

mkdir -p "$work"
rm -rf "$work/venv" "$work/target"
export SATROUTE_PIP_BUILD_DIR=$work/cmake
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH PIP_REQUIRE_VIRTUALENV
version=$(sed -n 's/^#define SATROUTE_VERSION_STRING "\(.*\)"$/\1/p' "$source/include/satroute/version.h")
examples=$source/examples
check='
import importlib.metadata, pathlib, sys, satroute
where, version, examples = sys.argv[1:4]
assert pathlib.Path(satroute.__file__).resolve().is_relative_to(pathlib.Path(where).resolve()), satroute.__file__
assert satroute.__version__ == importlib.metadata.version("satroute") == version
net = satroute.load(*(f"{examples}/{name}.csv" for name in ("gateways", "satellites", "users")))
assert net.route("UT_Wellington", "GW_Madrid").nodes[-1] == "GW_Madrid"
from satroute import _geo, _view  # the page and the maps need their data files
assert _geo.coastlines() and "__SATROUTE_DATA__" in _view._TEMPLATE.read_text(encoding="utf-8")
print("ok", satroute.__version__)
'

# 1. A fresh venv: pip alone, from the interpreter's own ensurepip (no index).
"$python" -m venv --without-pip "$work/venv" >"$work/venv.log" 2>&1 ||
    skip "$python cannot make a venv: $(tail -1 "$work/venv.log")"
venv_python=$work/venv/bin/python
"$venv_python" -m ensurepip --default-pip >"$work/ensurepip.log" 2>&1 ||
    skip "$python has no ensurepip to give a venv its pip: $(tail -1 "$work/ensurepip.log")"
# Older ensurepips bring setuptools too: taken out, so that nothing but pip is there.
"$venv_python" -m pip uninstall -y setuptools wheel >"$work/uninstall-tools.log" 2>&1 || true
for module in setuptools wheel; do
    if "$venv_python" -c "import $module" 2>/dev/null; then fail "the venv still has $module"; fi
done
(cd "$source" && "$venv_python" -m pip install . >"$work/venv-install.log" 2>&1) ||
    { cat "$work/venv-install.log"; fail "pip install into the fresh venv failed"; }
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
(cd "$work" && "$venv_python" -c "$check" "$site" "$version" "$examples") || fail "the venv's import failed"
"$work/venv/bin/satroute-view" --help >/dev/null || fail "pip installed no working satroute-view"
"$venv_python" -m pip show satroute >"$work/show.txt" || fail "pip show knows no satroute"
grep -qx "Version: $version" "$work/show.txt" || fail "pip show gives no version $version"
"$venv_python" -m pip uninstall -y satroute >"$work/venv-uninstall.log" 2>&1 || fail "pip uninstall failed"
if (cd "$work" && "$venv_python" -c 'import satroute' 2>/dev/null); then
    fail "satroute still imports after pip uninstall"
fi
[ -z "$(find "$site" -maxdepth 1 -iname 'satroute*')" ] || fail "pip uninstall left files in $site"

# 2. The interpreter itself, into a folder of its own: the system stays as it is.
if "$python" -m pip --version >/dev/null 2>&1; then
    (cd "$source" && "$python" -m pip install --no-deps --target "$work/target" . \
        >"$work/target-install.log" 2>&1) ||
        { cat "$work/target-install.log"; fail "pip install --target failed"; }
    (cd "$work" && PYTHONPATH=$work/target "$python" -c "$check" "$work/target" "$version" "$examples") ||
        fail "the --target import failed"
fi
echo "pip installs, imports, routes and uninstalls satroute $version with $python"
