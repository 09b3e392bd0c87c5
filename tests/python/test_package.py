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
