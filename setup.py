"""Builds the compiled module satroute._satroute with CMake for the Python that runs pip, then
lets setuptools make the package of it (metadata in pyproject.toml).

    python3 -m pip install --no-build-isolation .

CMake builds in build/pip/<interpreter tag> (kept, so that a second install rebuilds only what
changed); SATROUTE_PIP_BUILD_DIR names another folder, SATROUTE_PIP_JOBS the jobs (default 2),
SATROUTE_PIP_CMAKE_ARGS more arguments for CMake (e.g. -DCMAKE_CXX_COMPILER=clang++).
"""

from __future__ import annotations

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version() -> str:
    """The version, from the one place it is written."""
    header = (ROOT / "include" / "satroute" / "version.h").read_text(encoding="utf-8")
    return re.search(r'#define SATROUTE_VERSION_STRING "([^"]+)"', header).group(1)


class CMakeBuild(build_ext):
    """Builds the module's CMake target for this interpreter and puts it where setuptools
    expects the extension."""

    def build_extension(self, ext: Extension) -> None:
        if shutil.which("cmake") is None:
            raise RuntimeError("building satroute needs CMake 3.25 or later (Debian: cmake)")
        tag = sysconfig.get_config_var("SOABI") or f"py{sys.version_info[0]}{sys.version_info[1]}"
        build = pathlib.Path(os.environ.get("SATROUTE_PIP_BUILD_DIR", ROOT / "build" / "pip" / tag))
        configure = [
            "cmake",
            "-S",
            str(ROOT),
            "-B",
            str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DSATROUTE_PYTHON=ON",
            "-DSATROUTE_BUILD_TESTS=OFF",
            "-DSATROUTE_BUILD_BENCH=OFF",
            *shlex.split(os.environ.get("SATROUTE_PIP_CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("SATROUTE_PIP_JOBS", "2")
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "satroute_python", "-j", jobs], check=True
        )
        built = sorted(
            (build / "python").glob("_satroute*" + sysconfig.get_config_var("EXT_SUFFIX"))
        )
        if not built:
            raise RuntimeError(f"CMake built no module for this Python in {build / 'python'}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    ext_modules=[Extension("satroute._satroute", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
