#!/usr/bin/env python3
"""Fails when the interface's imports run in a circle or up a layer.

Every module of web/src is read for its imports (type-only ones too: a type
ties a reader to the file that declares it as much as a value does). The
check refuses
  - an import cycle anywhere in web/src;
  - in web/src/lib, an import from a layer above the file's own, the layers
    being, from the bottom up, the loose files of lib/ (plain helpers),
    bridge/ (the bridge to the native side), render/ (what the message list
    draws), state/ and components/; a folder of lib/ in no layer is refused;
  - inside web/src/lib/state, likewise, an import from a layer above: model/
    (plain records and helpers), store/ (the reactive state), apply/ (event
    application), actions/ (what calls the bridge) and the wiring file that
    creates the state;
  - an import of lib/test_support/ outside tests, benchmarks and the support
    itself (tests and benchmarks may import any layer: they drive the code
    the way its readers do);
  - a call of the bridge's commands (a value imported from
    $lib/bridge/commands, or a command's name from $lib/bridge) outside
    actions/, the bridge itself, the wiring file, the page's entry point,
    tests and their support. The window and opener operations of
    $lib/bridge/window are the page's own and stay open to components.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
src = root / "web" / "src"
lib = src / "lib"
state = lib / "state"
layers = ["model", "store", "apply", "actions"]
lib_layers = ["bridge", "render", "state", "components"]
test_support = lib / "test_support"
wiring = state / "wiring.ts"
commands_module = lib / "bridge" / "commands.ts"
bridge_index = lib / "bridge" / "index.ts"
# The index re-exports the commands beside the bridge's error helpers; only
# the commands' names count as a call of the bridge.
command_names = set(
    re.findall(r"^export (?:const|function|async function) (\w+)", commands_module.read_text(), re.M)
)

statement = re.compile(
    r"^\s*(import|export)\s+(type\s+)?([^'\";]*?)\s*from\s*['\"]([^'\"]+)['\"]"
    r"|^\s*import\s*['\"]([^'\"]+)['\"]"
    r"|\bimport\(\s*['\"]([^'\"]+)['\"]\s*\)",
    re.MULTILINE | re.DOTALL,
)
script = re.compile(r"<script[^>]*>(.*?)</script>", re.DOTALL)


def source_of(path: pathlib.Path) -> str:
    text = path.read_text(errors="replace")
    if path.suffix == ".svelte":
        return "\n".join(script.findall(text))
    return text


def resolve(origin: pathlib.Path, target: str):
    if target.startswith("$lib/") or target == "$lib":
        base = lib / target[5:]
    elif target.startswith("."):
        base = origin.parent / target
    else:
        return None  # a package
    candidates = [base, base.with_name(base.name + ".ts"), base / "index.ts"]
    for candidate in candidates:
        candidate = candidate.resolve()
        if candidate.is_file():
            return candidate
    return None


def is_test(path: pathlib.Path) -> bool:
    name = path.name
    return (
        name.endswith(".test.ts")
        or name.endswith(".bench.ts")
        or "test_support" in path.parts
    )


def layer_of(path: pathlib.Path):
    if path == wiring:
        return len(layers)
    try:
        relative = path.relative_to(state)
    except ValueError:
        return None
    if relative.parts[0] in layers and len(relative.parts) > 1:
        return layers.index(relative.parts[0])
    return -1  # a loose file in the state folder: placed in no layer


def lib_layer_of(path: pathlib.Path):
    """The file's layer in web/src/lib: 0 for a loose file of lib/, then one
    per folder of lib_layers; None outside lib/ and in test_support/, -1 in a
    folder of no layer."""
    try:
        relative = path.relative_to(lib)
    except ValueError:
        return None
    if len(relative.parts) == 1:
        return 0
    if relative.parts[0] == "test_support":
        return None
    if relative.parts[0] in lib_layers:
        return 1 + lib_layers.index(relative.parts[0])
    return -1


def calls_commands(names: str, everything: bool) -> bool:
    """Whether an import's names bring in a command (or all of them)."""
    if names.lstrip().startswith("*"):
        return True
    for specifier in re.sub(r"[{}]", " ", names).split(","):
        specifier = specifier.strip()
        if not specifier or specifier.startswith("type "):
            continue
        name = specifier.split(" as ")[0].strip()
        if everything or name in command_names:
            return True
    return False


files = sorted(
    p.resolve()
    for p in src.rglob("*")
    if p.suffix in (".ts", ".svelte") and p.is_file()
)
graph = {}
failures = []
for path in files:
    relative = path.relative_to(root).as_posix()
    edges = set()
    own = layer_of(path)
    if own == -1 and not is_test(path):
        failures.append(f"{relative}: sits in no layer of the state folder")
    own_lib = lib_layer_of(path)
    if own_lib == -1:
        failures.append(f"{relative}: sits in no layer of web/src/lib")
    may_call_bridge = (
        is_test(path)
        or own in (layers.index("actions"), len(layers))
        or path.is_relative_to(lib / "bridge")
        or path == (src / "main.ts").resolve()
    )
    for match in statement.finditer(source_of(path)):
        target = match.group(4) or match.group(5) or match.group(6)
        type_only = bool(match.group(2))
        names = match.group(3) or ""
        found = resolve(path, target)
        if found is None:
            continue
        edges.add(found)
        if found in (commands_module, bridge_index) and not may_call_bridge and not type_only:
            if calls_commands(names, everything=found == commands_module):
                failures.append(f"{relative}: calls the bridge's commands outside actions/")
        if is_test(path):
            continue
        if found.is_relative_to(test_support):
            failures.append(f"{relative}: imports the test support outside a test")
            continue
        other_lib = lib_layer_of(found)
        if own_lib is not None and other_lib is not None and other_lib > own_lib:
            failures.append(
                f"{relative}: imports {found.relative_to(root).as_posix()} from a layer above"
            )
            continue
        other = layer_of(found)
        if own is not None and own >= 0 and other is not None and other > own:
            failures.append(
                f"{relative}: imports {found.relative_to(root).as_posix()} from a layer above"
            )
    graph[path] = edges


# Tarjan's strongly connected components, iteratively: any component of more
# than one file, or a file importing itself, is a cycle.
def components(graph):
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in graph:
                    continue
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                result.append(component)
    return result


for component in components(graph):
    if len(component) > 1 or component[0] in graph[component[0]]:
        names = sorted(p.relative_to(src).as_posix() for p in component)
        failures.append(f"import cycle among {len(names)} files: " + ", ".join(names))

for line in failures:
    print(line, file=sys.stderr)
sys.exit(1 if failures else 0)
