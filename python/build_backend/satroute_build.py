"""The build backend of the Python package (PEP 517), in the tree so that pip needs nothing from
a package index: no setuptools, no wheel. pip finds it through pyproject.toml's backend-path.

    python -m pip install .

It builds the compiled module satroute._satroute with CMake for the Python that runs it (with
Debian's pybind11-dev), then writes the wheel itself with zipfile: the package's files, the
module and the metadata below. CMake builds in build/pip/<interpreter tag> (kept, so that a
second install rebuilds only what changed); SATROUTE_PIP_BUILD_DIR names another folder,
SATROUTE_PIP_JOBS the jobs (default 2), SATROUTE_PIP_CMAKE_ARGS more arguments for CMake (e.g.
-DCMAKE_CXX_COMPILER=clang++).

Written by hand rather than with setuptools because setuptools is missing from the venvs of
Python 3.12 and later, and Debian's copy works only for Debian's Python.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
NAME = "satroute"
PACKAGE = ROOT / "python" / NAME  # every file in it goes into the wheel, but what a build left
# The package's metadata (core metadata 2.1); the version is version.h's.
SUMMARY = "Cheapest relay routes through a satellite network"
REQUIRES_PYTHON = ">=3.9"
EXTRAS = {"frames": ["pandas", "numpy"], "graphs": ["networkx"]}
SCRIPTS = {"satroute-view": "satroute._view:main"}  # commands pip makes in the venv's bin/


def package_files() -> list[pathlib.Path]:
    """The package's files: sources, stubs, py.typed and data (the page, the coastline)."""
    return sorted(
        path
        for path in PACKAGE.iterdir()
        if path.is_file() and path.suffix not in (".so", ".pyc") and not path.name.startswith(".")
    )


def version() -> str:
    """The version, from the one place it is written."""
    header = (ROOT / "include" / "satroute" / "version.h").read_text(encoding="utf-8")
    return re.search(r'#define SATROUTE_VERSION_STRING "([^"]+)"', header).group(1)


def metadata() -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version()}",
        f"Summary: {SUMMARY}",
        "License: MIT",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    for extra, packages in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {package}; extra == "{extra}"' for package in packages]
    lines.append("Description-Content-Type: text/markdown")
    description = (ROOT / "doc" / "python.md").read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + description


def wheel_tag() -> str:
    """This interpreter's tag: e.g. cp311-cp311-linux_x86_64."""
    interpreter = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    soabi = sysconfig.get_config_var("SOABI") or ""
    found = re.match(r"cpython-(\d+t?)", soabi)
    abi = f"cp{found.group(1)}" if found else interpreter
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{interpreter}-{abi}-{platform}"


def dist_info() -> str:
    return f"{NAME}-{version()}.dist-info"


def build_module() -> pathlib.Path:
    """Builds the module's CMake target for this interpreter: the built file."""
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
    # pip shows what a failed build printed; its own output goes to standard error.
    subprocess.run(configure, check=True, stdout=sys.stderr)
    jobs = os.environ.get("SATROUTE_PIP_JOBS", "2")
    subprocess.run(
        ["cmake", "--build", str(build), "--target", "satroute_python", "-j", jobs],
        check=True,
        stdout=sys.stderr,
    )
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    built = sorted((build / "python").glob("_satroute*" + suffix))
    if not built:
        raise RuntimeError(f"CMake built no module {'_satroute' + suffix} in {build / 'python'}")
    return built[0]


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def write_metadata(directory: pathlib.Path) -> str:
    """The dist-info folder (without RECORD) in directory: its name."""
    info = directory / dist_info()
    info.mkdir(parents=True, exist_ok=True)
    for name, text in metadata_files().items():
        (info / name).write_text(text, encoding="utf-8")
    return info.name


def metadata_files() -> dict[str, str]:
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: satroute_build\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {wheel_tag()}\n"
    )
    scripts = "".join(f"{name} = {target}\n" for name, target in SCRIPTS.items())
    return {
        "METADATA": metadata(),
        "WHEEL": wheel,
        "entry_points.txt": "[console_scripts]\n" + scripts,
        "top_level.txt": NAME + "\n",
        "LICENSE": (ROOT / "LICENSE").read_text(encoding="utf-8"),
    }


# ---- The hooks pip calls --------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return write_metadata(pathlib.Path(metadata_directory))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module = build_module()
    files: list[tuple[str, bytes]] = []
    for path in package_files():
        files.append((f"{NAME}/{path.name}", path.read_bytes()))
    files.append((f"{NAME}/{module.name}", module.read_bytes()))
    info = dist_info()
    for name, text in metadata_files().items():
        files.append((f"{info}/{name}", text.encode("utf-8")))
    record = [record_line(name, data) for name, data in files] + [f"{info}/RECORD,,"]
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode("utf-8")))

    filename = f"{NAME}-{version()}-{wheel_tag()}.whl"
    path = pathlib.Path(wheel_directory) / filename
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            # Read and write for the owner, read for the others; the module also executable.
            mode = 0o755 if name.endswith(module.name) else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return filename


# The sources as pip or a packager would unpack them: what git tracks, without the build.
SDIST_SKIP = {".git", "build", "__pycache__"}


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{version()}"
    filename = base + ".tar.gz"

    def keep(info: tarfile.TarInfo):
        parts = pathlib.PurePosixPath(info.name).parts[1:]
        return None if any(part in SDIST_SKIP for part in parts) else info

    with tarfile.open(pathlib.Path(sdist_directory) / filename, "w:gz") as sdist:
        for entry in sorted(ROOT.iterdir()):
            if entry.name not in SDIST_SKIP:
                sdist.add(entry, arcname=f"{base}/{entry.name}", filter=keep)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = metadata().encode("utf-8")
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return filename
