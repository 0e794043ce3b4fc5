"""Reads a callgrind output file and splits its instructions by owner.

Every function is given to the part of the project whose source file defines
it: libmad (by its shared object), the module (src/: the player thread's
files, the control thread's, the control library's), the simulator (sim/)
and the benchmark's own harness (bench/). Functions of no part (the C and
C++ libraries: memcpy, malloc, std::function, swapcontext ...) are given to
their callers, in proportion to what each call cost, so that a memmove the
player thread makes counts as the player thread's and a malloc the trace
makes counts as the simulator's.
"""

import os
from collections import defaultdict

LIBMAD = "libmad"
PLAYER = "player thread"
CONTROL = "control thread"
LIBRARY = "control library"
SIMULATOR = "simulator"
HARNESS = "bench harness"
OTHER = "other"
PARTS = [LIBMAD, PLAYER, CONTROL, LIBRARY, SIMULATOR, HARNESS, OTHER]


class Profile:
    def __init__(self):
        self.total = 0
        self.self_cost = defaultdict(int)  # function -> instructions of its own
        self.calls = defaultdict(int)  # (caller, callee) -> inclusive instructions
        self.home = {}  # function -> (object, file)


def _name(table, text):
    """Callgrind compresses names: "(12) name" defines id 12, "(12)" uses it."""
    text = text.strip()
    if text.startswith("("):
        close = text.index(")")
        key = text[: close + 1]
        rest = text[close + 1 :].strip()
        if rest:
            table[key] = rest
        return table.get(key, key)
    return text


def read(path):
    profile = Profile()
    objects, files, functions = {}, {}, {}
    ob = fl = fn = None
    cob = cfl = cfn = None
    call_pending = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("ob="):
                ob = _name(objects, line[3:])
            elif line.startswith("fl="):
                fl = _name(files, line[3:])
            elif line.startswith(("fi=", "fe=")):
                _name(files, line[3:])  # inlined code: still the current function's cost
            elif line.startswith("fn="):
                fn = (ob, fl, _name(functions, line[3:]))
                profile.home.setdefault(fn, (ob, fl))
                cob, cfl = ob, fl
            elif line.startswith("cob="):
                cob = _name(objects, line[4:])
            elif line.startswith(("cfi=", "cfl=")):
                cfl = _name(files, line[4:])
            elif line.startswith("cfn="):
                cfn = (cob, cfl, _name(functions, line[4:]))
                profile.home.setdefault(cfn, (cob, cfl))
            elif line.startswith("calls="):
                call_pending = True
            elif line.startswith("summary:") or line.startswith("totals:"):
                profile.total = max(profile.total, int(line.split()[1]))
            elif line[0] in "0123456789+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if call_pending:
                    profile.calls[(fn, cfn)] += cost
                    call_pending = False
                    cob, cfl = fn[0], fn[1]
                else:
                    profile.self_cost[fn] += cost
    return profile


def part_of(function, home, source):
    ob, fl = home
    if ob and "libmad" in os.path.basename(ob):
        return LIBMAD
    if not fl or fl.startswith("???"):
        return None
    path = os.path.normpath(fl)
    if not os.path.isabs(path):
        return None
    rel = os.path.relpath(path, source)
    if rel.startswith(".."):
        return None
    top = rel.split(os.sep)
    if top[0] == "src":
        if len(top) > 1 and top[1] == "panel":
            return CONTROL
        if len(top) > 1 and top[1] == "api":
            return LIBRARY
        return PLAYER
    if top[0] == "sim":
        return SIMULATOR
    if top[0] == "bench":
        return HARNESS
    return None


def split(profile, source):
    """Returns ({part: instructions}, [(instructions, part, function name)])."""
    owner = {f: part_of(f, h, source) for f, h in profile.home.items()}
    callers = defaultdict(list)
    for (caller, callee), cost in profile.calls.items():
        if caller != callee and cost > 0:
            callers[callee].append((caller, cost))

    # Shares of each ownerless function, from its callers', repeated until
    # they settle (ownerless functions call each other: malloc, _int_malloc).
    shares = {}
    for f, o in owner.items():
        shares[f] = {o: 1.0} if o else {OTHER: 1.0}
    for _ in range(30):
        changed = False
        for f, o in owner.items():
            if o:
                continue
            weights = defaultdict(float)
            total = 0
            for caller, cost in callers.get(f, []):
                for part, share in shares[caller].items():
                    weights[part] += cost * share
                total += cost
            if total == 0:
                continue
            new = {p: w / total for p, w in weights.items()}
            if new != shares[f]:
                shares[f] = new
                changed = True
        if not changed:
            break

    parts = defaultdict(float)
    functions = []
    for f, cost in profile.self_cost.items():
        for part, share in shares.get(f, {OTHER: 1.0}).items():
            parts[part] += cost * share
        if cost > 0:
            main_part = max(shares.get(f, {OTHER: 1.0}).items(), key=lambda kv: kv[1])[0]
            functions.append((cost, main_part, f[2]))
    functions.sort(reverse=True)
    return dict(parts), functions
