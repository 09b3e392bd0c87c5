"""The installed package: where it is, and stubs that describe what it has."""

from __future__ import annotations

import ast
import os
import pathlib

import satroute


def test_imported_from_the_install_prefix():
    prefix = os.environ.get("SATROUTE_PREFIX")
    package = pathlib.Path(satroute.__file__).resolve().parent
    if prefix:
        assert package.is_relative_to(pathlib.Path(prefix).resolve()), package
    assert (package / "py.typed").is_file()


def test_public_names_belong_to_the_package():
    for name in satroute.__all__:
        assert getattr(satroute, name).__module__ == "satroute", name


def test_stubs_name_what_the_module_has():
    package = pathlib.Path(satroute.__file__).resolve().parent
    stub = ast.parse((package / "__init__.pyi").read_text(encoding="utf-8"))
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    functions = {node.name for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert sorted(classes.keys() | functions) == sorted(satroute.__all__)
    for name, node in classes.items():
        runtime = getattr(satroute, name)
        if issubclass(runtime, BaseException):
            continue  # their attributes are set on each instance: test_errors.py checks them
        described = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
        public = {member for member in dir(runtime) if not member.startswith("_")}
        assert public == {member for member in described if not member.startswith("_")}, name


def _stub_docstrings():
    """(owner name, member name or None, docstring) of everything the stubs document."""
    package = pathlib.Path(satroute.__file__).resolve().parent
    stub = ast.parse((package / "__init__.pyi").read_text(encoding="utf-8"))
    for node in stub.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)) and ast.get_docstring(node):
            yield node.name, None, ast.get_docstring(node)
        if isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and ast.get_docstring(member):
                    yield node.name, member.name, ast.get_docstring(member)


def test_runtime_docstrings_say_what_the_stubs_say():
    seen = 0
    for owner, member, doc in _stub_docstrings():
        if (owner, member) == ("Network", "__init__"):
            continue  # there is no constructor to document: Network() raises TypeError
        if not hasattr(satroute._satroute, owner):
            continue  # written in Python, its docstrings beside its code
        runtime = getattr(satroute, owner)
        if member is not None:
            runtime = getattr(runtime, member)
        assert doc in (runtime.__doc__ or ""), (owner, member)
        seen += 1
    assert seen > 30  # the stubs were read
    # Signatures name the package's classes, as users import them.
    for text in (
        satroute.Network.route.__doc__,
        satroute.Network.routes_from.__doc__,
        satroute.from_rows.__doc__,
    ):
        assert "satroute._satroute" not in text
    assert "-> satroute.Route" in satroute.Network.route.__doc__


def test_version_is_the_headers():
    package = pathlib.Path(satroute.__file__).resolve().parent
    header = package.parents[0]
    for parent in pathlib.Path(__file__).resolve().parents:
        if (parent / "include" / "satroute" / "version.h").is_file():
            header = parent / "include" / "satroute" / "version.h"
            break
    assert f'#define SATROUTE_VERSION_STRING "{satroute.__version__}"' in header.read_text()


def test_a_module_built_for_another_python_says_so(tmp_path):
    import shutil
    import subprocess
    import sys

    package = pathlib.Path(satroute.__file__).resolve().parent
    copy = tmp_path / "satroute"
    shutil.copytree(package, copy)
    for built in copy.glob("_satroute*.so"):
        built.rename(copy / "_satroute.cpython-39-x86_64-linux-gnu.so")
    done = subprocess.run(
        [sys.executable, "-c", "import satroute"],
        capture_output=True,
        text=True,
        env={**os.environ, "PYTHONPATH": str(tmp_path)},
    )
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: satroute's compiled module"), done.stderr
    assert "built for Python 3.9, not for this Python" in last
    assert f"{sys.executable} -m pip install ." in last


# What the typing and collections.abc modules of the oldest Python the package supports (3.9)
# have among the names stubs use: a stub that imports a newer one (typing.Never, Self, ...) is
# not valid there.
_TYPING_OF_3_9 = {
    "Any",
    "Callable",
    "ClassVar",
    "Final",
    "Generic",
    "IO",
    "Iterable",
    "Iterator",
    "Literal",
    "Mapping",
    "NamedTuple",
    "NoReturn",
    "Optional",
    "Protocol",
    "Sequence",
    "SupportsFloat",
    "SupportsIndex",
    "SupportsInt",
    "Tuple",
    "TypedDict",
    "TypeVar",
    "Union",
    "overload",
}


def test_stubs_are_valid_for_every_python_the_package_supports():
    package = pathlib.Path(satroute.__file__).resolve().parent
    for stub_path in package.glob("*.pyi"):
        text = stub_path.read_text(encoding="utf-8")
        stub = ast.parse(text, feature_version=(3, 9))  # the grammar of Python 3.9
        for node in ast.walk(stub):
            if isinstance(node, ast.ImportFrom) and node.module == "typing":
                newer = {alias.name for alias in node.names} - _TYPING_OF_3_9
                assert not newer, f"{stub_path.name}: typing of Python 3.9 has no {newer}"
