# The type stubs editors complete from say what the module has, and everything has a docstring.
import ast
import inspect
import os

import kxenc8

STUBS = os.path.join(os.path.dirname(kxenc8.__file__), "kxenc8-stubs", "__init__.pyi")


def public(names):
    return {n for n in names if not n.startswith("_") or n in ("__init__", "__next__", "__iter__")}


def stubbed():
    tree = ast.parse(open(STUBS).read())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = public(n.name for n in node.body if isinstance(n, ast.FunctionDef)) | public(
                t.id for n in node.body if isinstance(n, ast.Assign) for t in n.targets)
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = None
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = None
    return names


def test_the_stubs_name_what_the_module_has():
    stubs = stubbed()
    module = {n for n in dir(kxenc8) if not n.startswith("_")} | {"__version__"}
    assert set(stubs) == module
    for name, members in stubs.items():
        value = getattr(kxenc8, name)
        if not inspect.isclass(value) or issubclass(value, BaseException):
            continue
        has = public(n for n in vars(value) if n not in ("__doc__", "__module__", "_pybind11_conduit_v1_"))
        if issubclass(value, int):
            has = {m.name for m in value}
        has.discard("__iter__") if name not in ("Stream", "ServiceStream") else None
        assert members - {"__init__"} == has - {"__init__", "__repr__"}, name


def test_every_public_name_has_a_docstring():
    for name in dir(kxenc8):
        if name.startswith("_"):
            continue
        value = getattr(kxenc8, name)
        if inspect.isclass(value) or callable(value):
            assert (value.__doc__ or "").strip(), name
        if inspect.isclass(value) and not issubclass(value, (BaseException, int)):
            for member, attribute in vars(value).items():
                if not member.startswith("_"):
                    assert (attribute.__doc__ or "").strip(), f"{name}.{member}"
