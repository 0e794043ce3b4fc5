#!/usr/bin/env python3
"""The benchmark driver: runs every measurement and writes one table.

Run through the build: `cmake --build build --target bench` (or bench-docs,
which also copies the table to docs/benchmarks.md). Steps:

 1. the input files, made by make_inputs.sh into <build>/bench-inputs;
 2. CPU time, natively and one program at a time: the bare loop and the
    module's pipeline on each file (the least of several runs), the peers on
    the main file and on its first 2 s (the difference takes their start-up
    out);
 3. instructions, under callgrind, two runs at a time: the same programs
    (the bare loop and the pipeline count only their measured region; the
    peers count whole runs, again differenced), the pipeline's split into
    libmad, module, and simulator, and a whole vornax-sim run if there is one;
 4. footprint and latency on the simulator (bench_scenarios);
 5. code and data sizes of the module compiled for mipsel, and of Debian's
    mipsel libmad, when the cross compiler is there.
"""

import argparse
import concurrent.futures
import datetime
import glob
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind_profile  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STACK_SIZE = 16 * 1024
MODULE_THREADS = ["VORNAX_Thread", "VORMAIN_Thread"]

FILES = [
    ("cbr", "cbr_stereo_44k_60s.mp3", "60 s, 44.1 kHz stereo, 128 kbit/s CBR"),
    ("vbr", "vbr_stereo_44k_30s.mp3", "30 s, 44.1 kHz joint stereo, VBR (lame -V 2)"),
    ("mono", "mono_22k_30s.mp3", "30 s, 22.05 kHz mono, 48 kbit/s"),
]
SHORT_FILE = "cbr_stereo_44k_2s.mp3"

PEERS = [
    ("madplay, null output (no conversion)", ["madplay", "-Q", "-o", "null:/dev/null"]),
    ("madplay, 16-bit raw output (dithered)", ["madplay", "-Q", "-o", "raw:/dev/null"]),
    ("mpg123 -t (decode only)", ["mpg123", "-q", "-t"]),
    ("mpg123, 16-bit raw output", ["mpg123", "-q", "-O", "/dev/null"]),
]

CPU_REPEAT_OWN = 5
CPU_REPEAT_PEER = 3


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def json_line(output):
    for line in output.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    raise RuntimeError("no JSON line in output:\n" + output)


def child_cpu(cmd):
    """CPU seconds (user + system) of one run of a child process."""
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(cmd, stdout=null, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {err}")
    return usage.ru_utime + usage.ru_stime


def callgrind(cmd, out_file, region_only):
    args = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"]
    if region_only:
        args.append("--collect-atstart=no")
    result = subprocess.run(args + cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"callgrind {' '.join(cmd)} failed:\n{result.stderr[-2000:]}")
    m = re.search(r"Collected : (\d+)", result.stderr)
    if not m:
        raise RuntimeError(f"no instruction count from callgrind:\n{result.stderr[-2000:]}")
    return int(m.group(1)), result.stdout


def tool_version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True).stdout + ""
        return out.strip().splitlines()[0] if out.strip() else "?"
    except OSError:
        return "not found"


def package_version(name):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return r.stdout.strip() or "?"


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    os_name = "?"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    gxx = tool_version(["g++", "--version"])
    return (f"{model}, {os.cpu_count()} cores, {os_name} ({platform.machine()}), {gxx}, "
            f"libmad {package_version('libmad0')}, valgrind {package_version('valgrind')}, "
            f"madplay {package_version('madplay')}, mpg123 {package_version('mpg123')}")


# ---------------------------------------------------------------- measurements


def make_inputs(folder):
    subprocess.run(["bash", os.path.join(HERE, "make_inputs.sh"), folder], check=True)


def measure_cpu(programs, inputs):
    """CPU seconds of the bare loop and the pipeline per file, with the hashes."""
    own = {}
    for key, name, _ in FILES + [("short", SHORT_FILE, "")]:
        path = os.path.join(inputs, name)
        bare = json_line(run([os.path.join(programs, "bench_bare"), path,
                              "--repeat", str(CPU_REPEAT_OWN), "--hash"]).stdout)
        entry = {"bare": bare}
        if key != "short":
            entry["pipeline"] = json_line(run([os.path.join(programs, "bench_pipeline"), path,
                                               "--repeat", str(CPU_REPEAT_OWN), "--hash"]).stdout)
        own[key] = entry
        log(f"cpu: {name} done")
    peers = {}
    main = os.path.join(inputs, FILES[0][1])
    short = os.path.join(inputs, SHORT_FILE)
    for label, cmd in PEERS:
        full = min(child_cpu(cmd + [main]) for _ in range(CPU_REPEAT_PEER))
        start = min(child_cpu(cmd + [short]) for _ in range(CPU_REPEAT_PEER))
        peers[label] = {"full": full, "short": start}
    log("cpu: peers done")
    return own, peers


def measure_instructions(programs, inputs, work, vornax_sim, source):
    """Instruction counts, two callgrind runs at a time."""
    jobs = {}
    for key, name, _ in FILES:
        path = os.path.join(inputs, name)
        jobs[("bare", key)] = ([os.path.join(programs, "bench_bare"), path], True)
        jobs[("pipeline", key)] = ([os.path.join(programs, "bench_pipeline"), path], True)
    for label, cmd in PEERS:
        jobs[(label, "full")] = (cmd + [os.path.join(inputs, FILES[0][1])], False)
        jobs[(label, "short")] = (cmd + [os.path.join(inputs, SHORT_FILE)], False)
    if vornax_sim:
        jobs[("vornax-sim", "full")] = (vornax_sim_command(vornax_sim, inputs, work, source), False)

    results, files = {}, {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        futures = {}
        for job, (cmd, region) in jobs.items():
            out_file = os.path.join(work, "callgrind." + "-".join(re.sub(r"\W+", "_", p) for p in job))
            files[job] = out_file
            futures[pool.submit(callgrind, cmd, out_file, region)] = job
        for future in concurrent.futures.as_completed(futures):
            job = futures[future]
            results[job] = future.result()
            log(f"callgrind: {job[0]} ({job[1]}) done")
    return results, files


VORNAX_SIM_PLAY_AT = 8.5
VORNAX_SIM_END = 69.0


def vornax_sim_command(vornax_sim, inputs, work, source):
    """A whole run of the command line: the card holds the main file in the
    music folder; the module loads it paused at 8 s, the hot-key Note+L
    resumes it at 8.5 s, and the run ends once the file has played."""
    card = os.path.join(work, "card")
    music = os.path.join(card, "PSP", "MUSIC")
    os.makedirs(music, exist_ok=True)
    shutil.copyfile(os.path.join(inputs, FILES[0][1]), os.path.join(music, "bench.mp3"))
    script = os.path.join(work, "bench.scenario")
    with open(script, "w") as f:
        f.write("# The benchmark's whole run: resume the paused music folder, play the file.\n")
        f.write(f"{VORNAX_SIM_PLAY_AT} tap NOTE+L\n{VORNAX_SIM_END} end\n")
    return [vornax_sim, "--ms0", card, "--script", script, "--quiet",
            "--shots", os.path.join(work, "shots")]


def vornax_sim_audio_seconds(stdout):
    """Audio played in the whole run: from the first open of the file to the
    end of the run (playback is continuous once it starts)."""
    for line in stdout.splitlines():
        m = re.match(r"\s+([\d.]+) s\s+ms0:/PSP/MUSIC/bench.mp3", line)
        if m:
            return VORNAX_SIM_END - float(m.group(1))
    return VORNAX_SIM_END - VORNAX_SIM_PLAY_AT


def run_scenarios(programs, inputs):
    paths = [os.path.join(inputs, name) for _, name, _ in FILES]
    return json_line(run([os.path.join(programs, "bench_scenarios")] + paths).stdout)


def mipsel_sizes(source, work):
    """Sizes of the module's objects compiled for mipsel, and of Debian's
    mipsel libmad, or the reason they could not be had."""
    cxx = shutil.which("mipsel-linux-gnu-g++")
    size = shutil.which("mipsel-linux-gnu-size")
    if not cxx or not size:
        return {"missing": "no mipsel cross compiler (apt-get install -y g++-mipsel-linux-gnu, "
                           "or scripts/mipsel-setup.sh)"}
    root = os.path.join(work, "mipsel-root")
    notes = []
    if not glob.glob(os.path.join(root, "usr/lib/mipsel-linux-gnu/libmad.so.*")):
        os.makedirs(root, exist_ok=True)
        with tempfile.TemporaryDirectory() as debs:
            got = subprocess.run(["apt-get", "download", "-q", "libmad0:mipsel", "libmad0-dev:mipsel"],
                                 cwd=debs, capture_output=True, text=True)
            for deb in glob.glob(os.path.join(debs, "*.deb")):
                subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            if got.returncode != 0:
                notes.append("Debian's mipsel libmad could not be downloaded "
                             "(dpkg --add-architecture mipsel; apt-get update)")
    headers = glob.glob(os.path.join(root, "usr/include/**/mad.h"), recursive=True)
    mad_include = os.path.dirname(headers[0]) if headers else None
    if not mad_include:
        notes.append("compiled against the host's mad.h (the mipsel one was not available)")

    flags = ["-std=c++20", "-Os", "-ffreestanding", "-fno-exceptions", "-fno-rtti",
             "-fno-threadsafe-statics", "-fno-asynchronous-unwind-tables", "-march=mips32r2",
             "-mno-abicalls", "-fno-pic", "-G0"]
    objects = os.path.join(work, "mipsel-objects")
    os.makedirs(objects, exist_ok=True)
    sources = sorted(glob.glob(os.path.join(source, "src", "**", "*.cpp"), recursive=True))
    rows = []
    for src in sources:
        rel = os.path.relpath(src, source)
        obj = os.path.join(objects, rel.replace(os.sep, "_") + ".o")
        cmd = [cxx] + flags + ["-I", os.path.join(source, "src"), "-I", os.path.join(source, "include")]
        if mad_include:
            cmd += ["-isystem", mad_include]
        r = subprocess.run(cmd + ["-c", src, "-o", obj], capture_output=True, text=True)
        if r.returncode != 0:
            return {"missing": f"{rel} does not compile for mipsel: {r.stderr.strip()[:300]}"}
        rows.append((rel, obj))
    sizes = {}
    for rel, obj in rows:
        text, data, bss = berkeley(size, obj)
        sizes[rel] = {"text": text, "data": data, "bss": bss}
    result = {"flags": " ".join(flags), "objects": sizes, "notes": notes}
    libs = sorted(glob.glob(os.path.join(root, "usr/lib/mipsel-linux-gnu/libmad.so.*.*")))
    if libs:
        text, data, bss = berkeley(size, libs[0])
        result["libmad"] = {"text": text, "data": data, "bss": bss,
                            "file": os.path.basename(libs[0])}
    return result


def berkeley(size, path):
    out = run([size, path]).stdout.splitlines()[1].split()
    return int(out[0]), int(out[1]), int(out[2])


# ---------------------------------------------------------------- the table


def fmt_m(x):
    return f"{x / 1e6:.2f} M"


def fmt_ratio(x):
    return f"{x:.3f}"


def summarise(values):
    return min(values), statistics.median(values), max(values)


def table(data):
    own, peers, counts, profiles, scen, mipsel = (data[k] for k in
                                                  ("own", "peers", "counts", "profiles",
                                                   "scenarios", "mipsel"))
    L = []
    L.append("## Performance and footprint")
    L.append("")
    L.append(f"Measured {data['date']} on {data['machine']}. "
             "Made by `cmake --build build --target bench` (bench/run_bench.py).")
    L.append("")

    # Instructions and CPU time.
    main_seconds = own["cbr"]["bare"]["audio_seconds"]
    short_seconds = own["short"]["bare"]["audio_seconds"]
    L.append("### Cost per second of audio")
    L.append("")
    L.append("Instructions: callgrind, deterministic. CPU: user + system time, the least of "
             f"{CPU_REPEAT_OWN} runs (peers: {CPU_REPEAT_PEER}), on a shared machine, so a few "
             "per cent either way is noise. Ratios are to the bare loop on the same file.")
    L.append("")
    L.append("| program | file | instructions / audio s | x bare | CPU ms / audio s | x bare |")
    L.append("|---|---|---:|---:|---:|---:|")
    for key, _, desc in FILES:
        secs = own[key]["bare"]["audio_seconds"]
        bare_i = counts[("bare", key)][0] / secs
        bare_c = own[key]["bare"]["cpu_seconds"] / secs
        pipe_i = counts[("pipeline", key)][0] / secs
        pipe_c = own[key]["pipeline"]["cpu_seconds"] / secs
        parts = profiles[key]
        own_i = (parts.get(callgrind_profile.LIBMAD, 0) + parts.get(callgrind_profile.PLAYER, 0)) / secs
        L.append(f"| bare loop: libmad + conversion (the floor) | {desc} | {fmt_m(bare_i)} | 1.000 | "
                 f"{bare_c * 1e3:.3f} | 1.00 |")
        L.append(f"| module pipeline on the simulator, all of it | {desc} | {fmt_m(pipe_i)} | "
                 f"{fmt_ratio(pipe_i / bare_i)} | {pipe_c * 1e3:.3f} | {pipe_c / bare_c:.2f} |")
        L.append(f"| module's own part (libmad + player thread) | {desc} | {fmt_m(own_i)} | "
                 f"{fmt_ratio(own_i / bare_i)} | | |")
    bare_i = counts[("bare", "cbr")][0] / main_seconds
    bare_c = own["cbr"]["bare"]["cpu_seconds"] / main_seconds
    span = main_seconds - short_seconds
    for label, _ in PEERS:
        inst = (counts[(label, "full")][0] - counts[(label, "short")][0]) / span
        cpu = (peers[label]["full"] - peers[label]["short"]) / span
        L.append(f"| {label} | {FILES[0][2]} | {fmt_m(inst)} | {fmt_ratio(inst / bare_i)} | "
                 f"{cpu * 1e3:.3f} | {cpu / bare_c:.2f} |")
    if ("vornax-sim", "full") in counts:
        inst_total, stdout = counts[("vornax-sim", "full")]
        secs = vornax_sim_audio_seconds(stdout)
        inst = inst_total / secs
        L.append(f"| whole vornax-sim run: start-up, control thread, simulator (per audio second "
                 f"played) | {FILES[0][2]} | {fmt_m(inst)} | {fmt_ratio(inst / bare_i)} | | |")
    else:
        L.append(f"| whole vornax-sim run | {FILES[0][2]} | pending: no vornax-sim built | | | |")
    L.append("")
    same = all(own[k]["bare"]["hash"] == own[k]["pipeline"]["hash"] for k, _, _ in FILES)
    blocks_same = all(own[k]["bare"]["blocks"] == own[k]["pipeline"]["blocks"] for k, _, _ in FILES)
    L.append("Same work: the module played " + ("the very same blocks, bit for bit, as"
             if same and blocks_same else "DIFFERENT blocks from") +
             " the bare loop on every file (hash of every block handed to the audio output). "
             "Peers are measured on whole runs of the main file less whole runs of its first 2 s "
             "(their start-up taken out); mpg123 is a floating-point decoder that picks SIMD code "
             "for this CPU.")
    L.append("")

    # Where the pipeline's instructions go.
    secs = main_seconds
    parts = profiles["cbr"]
    total = sum(parts.values())
    L.append(f"### Where the module pipeline's instructions go ({FILES[0][2]})")
    L.append("")
    L.append("Each function is given to the part whose source defines it; C and C++ library "
             "functions (memcpy, malloc, swapcontext, std::function) to their callers, pro rata.")
    L.append("")
    L.append("| part | instructions / audio s | share |")
    L.append("|---|---:|---:|")
    names = {
        callgrind_profile.LIBMAD: "libmad (decode and synthesis)",
        callgrind_profile.PLAYER: "module: player thread (refill, conversion, output)",
        callgrind_profile.CONTROL: "module: control thread (50 ms polls)",
        callgrind_profile.LIBRARY: "module: control library",
        callgrind_profile.SIMULATOR: "simulator: kernel, fiber switches, trace, bindings, devices",
        callgrind_profile.HARNESS: "bench harness (the request, the run loop)",
        callgrind_profile.OTHER: "library code whose caller callgrind lost across fiber switches",
    }
    for part in callgrind_profile.PARTS:
        if part in parts and parts[part] >= 0.5:
            L.append(f"| {names[part]} | {fmt_m(parts[part] / secs)} | {100 * parts[part] / total:.2f} % |")
    top = [f for f in data["top_functions"] if f[1] != callgrind_profile.LIBMAD][:8]
    L.append("")
    L.append("Largest functions outside libmad: " + "; ".join(
        f"`{short_name(name)}` ({part}) {cost / secs / 1e3:.0f} k/s" for cost, part, name in top) + ".")
    L.append("")

    # Footprint.
    sizes = scen["sizes"]
    L.append("### Footprint")
    L.append("")
    L.append("| item | size |")
    L.append("|---|---:|")
    L.append(f"| `sizeof(PlayerState)` (host build; all of the module's state) | {sizes['PlayerState']} B |")
    L.append(f"| of which libmad's records: stream / frame / synth | {sizes['mad_stream']} / "
             f"{sizes['mad_frame']} / {sizes['mad_synth']} B |")
    L.append(f"| of which input buffer / Layer III reservoir + overlap lent to libmad / PCM double buffer | "
             f"{sizes['input_buffer']} / {sizes['main_data'] + sizes['overlap']} / {sizes['pcm_buffer']} B |")
    L.append(f"| of which track list and shuffle history | {sizes['track_list']} B |")
    alloc = scen["libmad_allocations"]
    L.append(f"| libmad heap allocations per track, module (over {scen['tracks']} tracks) | "
             f"{alloc['module'] / scen['tracks']:g} |")
    L.append(f"| libmad heap allocations per track, bare loop letting libmad allocate (the check "
             f"that the count works) | {alloc['bare']} |")
    for thread in MODULE_THREADS:
        used = scen["peak_stack"].get(thread)
        if used is not None:
            L.append(f"| peak stack use, {thread} (of {STACK_SIZE // 1024} KiB) | {used} B "
                     f"({100 * used / STACK_SIZE:.0f} %) |")
    if "missing" in mipsel:
        L.append(f"| module code and data on mipsel | not measured: {mipsel['missing']} |")
    else:
        objs = mipsel["objects"]
        text = sum(o["text"] for o in objs.values())
        data_ = sum(o["data"] for o in objs.values())
        bss = sum(o["bss"] for o in objs.values())
        L.append(f"| module objects on mipsel (src/, {len(objs)} files): text / data / bss | "
                 f"{text} / {data_} / {bss} B |")
        if "libmad" in mipsel:
            lm = mipsel["libmad"]
            L.append(f"| Debian's mipsel libmad ({lm['file']}, PIC shared library): text / data / bss | "
                     f"{lm['text']} / {lm['data']} / {lm['bss']} B |")
    L.append("")
    if "missing" not in mipsel:
        biggest = sorted(mipsel["objects"].items(), key=lambda kv: -kv[1]["text"])[:4]
        L.append(f"mipsel flags: `{mipsel['flags']}`. The module's data is its one state record "
                 "(with libmad's records and every buffer in it). Largest code: " +
                 ", ".join(f"{name} {o['text']} B" for name, o in biggest) + "." +
                 ("" if not mipsel["notes"] else " " + " ".join(mipsel["notes"]) + "."))
        L.append("")

    # Latency.
    lat = scen["latency_ms"]
    L.append("### Latency in virtual time")
    L.append("")
    L.append("From the request to its effect, read from the trace and the audio capture; 12 request "
             "times 43.1 ms apart, so they fall at every point of a 23.2 ms block and of a 0.51 s "
             "refill.")
    L.append("")
    L.append("| request | until | min ms | median ms | max ms |")
    L.append("|---|---|---:|---:|---:|")
    rows = [
        ("stop (`player_stop`)", "the old track's file is closed", "stop_close"),
        ("stop (`player_stop`)", "the old track's last block has played", "stop_silence"),
        ("new play request (`player_play_file`)", "the old track's file is closed", "play_close"),
        ("new play request (`player_play_file`)", "the old track's last block has played", "play_silence"),
        ("new play request (`player_play_file`)", "the new track's first block starts", "play_new_sound"),
        ("skip (`player_next`)", "the track's file is closed", "skip_close"),
        ("skip (`player_next`)", "the track's last block has played", "skip_silence"),
        ("hot-key Note+L (pause), held 200 ms", "the control thread suspends the player", "hotkey_pause_call"),
        ("hot-key Note+L (pause), held 200 ms", "the last block has played", "hotkey_pause_silence"),
        ("hot-key Note+R (next), held 200 ms", "the track's file is closed", "hotkey_next_close"),
    ]
    for request, until, key in rows:
        if key in lat:
            lo, mid, hi = summarise(lat[key])
            L.append(f"| {request} | {until} | {lo:.1f} | {mid:.1f} | {hi:.1f} |")
        else:
            L.append(f"| {request} | {until} | pending | | |")
    L.append("")

    # The targets.
    pipe_ratio = (counts[("pipeline", "cbr")][0] / main_seconds) / bare_i
    L.append("### Targets")
    L.append("")
    L.append(f"- Module pipeline at most 1.05 x the bare loop's instructions per audio second: "
             f"{fmt_ratio(pipe_ratio)} x with the simulator included "
             f"({'holds' if pipe_ratio <= 1.05 else 'DOES NOT HOLD'}).")
    if ("vornax-sim", "full") in counts:
        inst_total, stdout = counts[("vornax-sim", "full")]
        r = inst_total / vornax_sim_audio_seconds(stdout) / bare_i
        L.append(f"- Whole vornax-sim run at most 1.10 x: {fmt_ratio(r)} x "
                 f"({'holds' if r <= 1.10 else 'DOES NOT HOLD'}).")
    else:
        L.append("- Whole vornax-sim run at most 1.10 x: pending (no vornax-sim in this build).")
    used = scen["peak_stack"].get("VORNAX_Thread", 0)
    L.append(f"- Player thread's stack well inside 16 KiB: {used} B, {100 * used / STACK_SIZE:.0f} % "
             "(most of it libmad's Layer III decoder).")
    L.append("")
    return "\n".join(L)


def short_name(name):
    name = re.sub(r"\(.*", "", name) if "::{lambda" not in name else name.split("::{lambda")[0]
    return name[:60]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--vornax-sim")
    parser.add_argument("--docs")
    args = parser.parse_args()
    source = os.path.abspath(args.source)

    inputs = os.path.join(args.build, "bench-inputs")
    work = os.path.join(args.build, "bench-work")
    os.makedirs(work, exist_ok=True)
    log("making the input files")
    make_inputs(inputs)

    log("CPU time, one program at a time")
    own, peers = measure_cpu(args.programs, inputs)
    log("instructions, under callgrind")
    counts, files = measure_instructions(args.programs, inputs, work, args.vornax_sim, source)
    profiles, top = {}, []
    for key, _, _ in FILES:
        parts, functions = callgrind_profile.split(callgrind_profile.read(files[("pipeline", key)]), source)
        profiles[key] = parts
        if key == "cbr":
            top = functions
    log("footprint and latency")
    scen = run_scenarios(args.programs, inputs)
    log("mipsel sizes")
    mipsel = mipsel_sizes(source, work)

    data = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "machine": machine(),
        "own": own, "peers": peers, "counts": counts, "profiles": profiles,
        "top_functions": top, "scenarios": scen, "mipsel": mipsel,
    }
    markdown = table(data) + "\n"
    print(markdown)
    out = os.path.join(args.build, "bench.md")
    with open(out, "w") as f:
        f.write(markdown)
    log(f"written {out}")
    if args.docs:
        with open(args.docs, "w") as f:
            f.write("# Benchmarks\n\n" + DOCS_INTRO + "\n" + markdown)
        log(f"written {args.docs}")


DOCS_INTRO = """\
What VORNAX costs around libmad, measured side by side with a bare libmad loop
and with two Debian players, and how much memory and stack it holds. The
table below is the latest run; `cmake --build build --target bench-docs`
refreshes it (about four minutes, most of it callgrind).

- The bare loop (bench/bare_loop.cpp) is the floor: libmad's low-level API fed
  in 8192-byte refills, the same conversion to 16-bit stereo into the same
  2 x 4096-byte double buffer, nothing else.
- The module pipeline (bench/bench_pipeline.cpp) is the player thread on the
  simulator, in virtual time, with the audio device keeping only the timing of
  each block. It is measured from the play request to the player going idle;
  loading the module and the control thread's start-up are outside.
- Instruction counts come from callgrind with collection switched on only
  around that region; CPU time from getrusage around the same region.
"""


if __name__ == "__main__":
    main()
