#!/usr/bin/env python3
"""Fails when a file includes a folder above its own layer.

The layers are the folders of the top-level CMakeLists.txt's VORN_LAYERS list,
from the bottom up; a file may include its own folder and those listed before
it. A folder without its own CMakeLists.txt is a layer inside the library of
the folder above it (core/profile/database inside core/profile). Test files
may also include tests/support/ and any layer of their own library: a test
drives its code the way the library's readers do (a command's test through
the full command table). Files under tests/ and tools/ are not part of any
layer.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
cmake = (root / "CMakeLists.txt").read_text()
block = re.search(r"set\(VORN_LAYERS\s+([^)]*)\)", cmake.split("else()", 1)[1])
layers = block.group(1).split()
rank = {layer: i for i, layer in enumerate(layers)}


def layer_of(relative: str):
    # The longest matching folder wins: core/net/settings sits below core/net.
    best = None
    for layer in layers:
        if relative == layer or relative.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def library_of(layer: str) -> str:
    # The nearest folder, itself included, that builds its own library.
    folder = layer
    while "/" in folder and not (root / folder / "CMakeLists.txt").exists():
        folder = folder.rsplit("/", 1)[0]
    return folder


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
failures = []
for path in sorted(root.glob("core/**/*")) + sorted(root.glob("app/**/*")):
    if path.suffix not in (".cpp", ".hpp", ".h") or "build" in path.parts:
        continue
    relative = path.relative_to(root).as_posix()
    own = layer_of(relative)
    if own is None:
        continue
    is_test = relative.endswith("_test.cpp")
    for target in include.findall(path.read_text(errors="replace")):
        if target.startswith("tests/support/"):
            if not is_test:
                failures.append(f"{relative}: test support {target} outside a test")
            continue
        other = layer_of(target)
        if other is None:
            continue
        if is_test and library_of(other) == library_of(own):
            continue
        if rank[other] > rank[own]:
            failures.append(f"{relative}: includes {target} from the layer above ({other})")

for line in failures:
    print(line, file=sys.stderr)
sys.exit(1 if failures else 0)
