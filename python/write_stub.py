"""Writes varnock.pyi, the typed stub of the varnock module, from the module
just built: each class's members with the signatures and documentation the
module reads from the library's type information, so the two cannot differ.

Usage: write_stub.py OUTPUT (the built module on sys.path)."""

import inspect
import pathlib
import sys

import varnock


def annotation(value) -> str:
    if value is None:
        return "None"
    if isinstance(value, type):
        return value.__qualname__
    return inspect.formatannotation(value)


def parameters(signature: inspect.Signature) -> str:
    texts = ["self"]
    for parameter in signature.parameters.values():
        text = f"{parameter.name}: {annotation(parameter.annotation)}"
        if parameter.default is not inspect.Parameter.empty:
            text += " = ..." if parameter.default is Ellipsis else f" = {parameter.default!r}"
        texts.append(text)
    return ", ".join(texts)


def member_lines(name: str, member) -> list[str]:
    signature = inspect.signature(member)
    lines = [f"    def {name}({parameters(signature)}) -> "
             f"{annotation(signature.return_annotation)}:"]
    lines.append(f"        {member.__doc__!r}" if member.__doc__ else "        ...")
    return lines


def class_lines(class_name: str) -> tuple[str, list[str]]:
    instance = varnock.create(class_name)
    interface = repr(instance).removeprefix("<varnock.Object ").removesuffix(">")
    stub_name = "_" + interface
    lines = [f"class {stub_name}(Object):",
             f"    \"\"\"The {class_name} class's interface, {interface}.\"\"\""]
    for name in dir(instance):
        value = getattr(instance, name)
        if isinstance(value, varnock.Member):
            lines += member_lines(name, value)
        else:
            lines.append(f"    {name}: {type(value).__name__}")
    return stub_name, lines


def main(output: pathlib.Path) -> None:
    lines = [
        f"# The varnock module {varnock.__version__}, written from its type information.",
        "import os",
        "import types",
        "from typing import Any, Literal, overload",
        "",
        "__version__: str",
        "",
        "class AutomationError(RuntimeError):",
        "    source: str",
        "    description: str",
        "    hresult: int | None",
        "    argument: int | None",
        "",
        "class Object:",
        "    def __getattr__(self, name: str) -> Any: ...",
        "",
        "class Member:",
        "    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...",
        "",
        "class Batch:",
        f"    {varnock.Batch.__doc__!r}",
        "    def __enter__(self) -> Batch: ...",
        "    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,",
        "                 traceback: types.TracebackType | None) -> None: ...",
        "    def sign(self, AFile: str | os.PathLike[str], ASigFile: str | os.PathLike[str]) -> str:",
        "        \"batchSign with the batch's signer: '' or a message\"",
        "",
        "def classes() -> list[str]: ...",
    ]
    creations = []
    for class_name in varnock.classes():
        stub_name, class_text = class_lines(class_name)
        lines += ["", *class_text]
        creations += ["@overload",
                      f"def create(class_name: Literal[{class_name!r}]) -> {stub_name}: ..."]
    lines += ["", *creations, "@overload", "def create(class_name: str) -> Object: ..."]
    output.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
