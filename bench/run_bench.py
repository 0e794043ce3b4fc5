#!/usr/bin/env python3
"""The benchmark driver: runs every measurement and writes one table.

Run through the build: `cmake --build build --target bench` (or bench-docs,
which also copies the table to docs/benchmarks.md). Steps:

 1. the input files, made by make_inputs.sh into <build>/bench-inputs;
 2. CPU time, natively and one program at a time, in rounds: the bare
    loop and the module's pipeline on each file, the peers on the main file
    and on its first 2 s (the difference takes their start-up out), and a
    whole vornax-sim run;
 3. instructions, under callgrind, two runs at a time: the same programs
    (the bare loop and the pipeline count only their measured region; the
    peers count whole runs, again differenced), the pipeline's split into
    libmad, module, and simulator, and a whole vornax-sim run if there is one;
 4. footprint and latency on the simulator (bench_scenarios);
 5. the console's CPU: the console build's objects (libmad as the image
    builds it, the player thread, the PCM output) in a bare program for
    Linux on 32-bit MIPS, run under qemu-mipsel with a counting plugin, in
    four configurations (console builds of their own under <build>); the
    image's sizes from the same console build; and the distance of each
    arithmetic from libmad's 64-bit one, on the ISO compliance streams
    (beside the project, never copied into it) and a full-scale sine.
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
import textwrap

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind_profile  # noqa: E402
import rate_bench  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STACK_SIZE = 16 * 1024
MODULE_THREADS = ["VORNAX_Thread", "VORMAIN_Thread"]

FILES = [
    ("cbr", "cbr_stereo_44k_60s.mp3", "60 s, 44.1 kHz stereo, 128 kbit/s CBR"),
    ("plain", "cbr_stereo_44k_60s_untagged.mp3", "the same 60 s without lame's information frame"),
    ("vbr", "vbr_stereo_44k_30s.mp3", "30 s, 44.1 kHz joint stereo, VBR (lame -V 2)"),
    ("mono", "mono_22k_30s.mp3", "30 s, 22.05 kHz mono, 48 kbit/s"),
]
SHORT_FILE = "cbr_stereo_44k_2s.mp3"
# The one file on which the module does exactly the bare loop's work: 44.1 kHz
# (no rate conversion) and no encoder tag (nothing trimmed). On the others it
# also leaves out the information frame and trims the encoder's delay and
# padding (a few instructions a track, but other blocks), and on the 22.05 kHz
# file it converts to 44.1 kHz, which the bare loop does not.
SAME_WORK_FILE = "plain"
# The console's rate converter is counted on the rate bench's 48 kHz file.
RATE_FILE = ("rate48", "music_48k_stereo_20s.mp3", "20 s, 48 kHz stereo, 128 kbit/s CBR")

PEERS = [
    ("madplay, null output (no conversion)", ["madplay", "-Q", "-o", "null:/dev/null"]),
    ("madplay, 16-bit raw output (dithered)", ["madplay", "-Q", "-o", "raw:/dev/null"]),
    ("mpg123 -t (decode only)", ["mpg123", "-q", "-t"]),
    ("mpg123, 16-bit raw output", ["mpg123", "-q", "-O", "/dev/null"]),
]

FILES_BY_KEY = {key: name for key, name, _ in FILES}

CPU_ROUNDS = 7
SOURCES = "/opt/vornax-sources"  # set from --sources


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
            f"libmad 0.15.1b built by the project from Debian's source (FPM_MIPS, OPT_SPEED), "
            f"valgrind {package_version('valgrind')}, qemu-mipsel {package_version('qemu-user')}, "
            f"madplay {package_version('madplay')} (with Debian's libmad {package_version('libmad0')}), "
            f"mpg123 {package_version('mpg123')}")


# ---------------------------------------------------------------- measurements


def make_inputs(folder):
    subprocess.run(["bash", os.path.join(HERE, "make_inputs.sh"), folder], check=True)


def measure_cpu(programs, inputs, vornax_sim, work, source):
    """CPU seconds, the least of CPU_ROUNDS rounds; each round runs every
    program once, so that a busy spell on the machine touches them all alike.
    The bare loop and the pipeline report the CPU time of their measured
    region (and, in the first round, the hash of their blocks); the others
    are whole processes."""
    main = os.path.join(inputs, FILES[0][1])
    short = os.path.join(inputs, SHORT_FILE)
    jobs = {}
    for key, name, _ in FILES + [("short", SHORT_FILE, "")]:
        path = os.path.join(inputs, name)
        jobs[("bare", key)] = ("own", [os.path.join(programs, "bench_bare"), path])
        if key != "short":
            jobs[("pipeline", key)] = ("own", [os.path.join(programs, "bench_pipeline"), path])
    for label, cmd in PEERS:
        jobs[(label, "full")] = ("process", cmd + [main])
        jobs[(label, "short")] = ("process", cmd + [short])
    if vornax_sim:
        jobs[("vornax-sim", "full")] = ("process", vornax_sim_command(vornax_sim, inputs, work, source))

    best, reports = {}, {}
    for round_ in range(CPU_ROUNDS):
        for job, (kind, cmd) in jobs.items():
            if kind == "own":
                report = json_line(run(cmd + (["--hash"] if round_ == 0 else [])).stdout)
                reports.setdefault(job, report)
                seconds = report["cpu_seconds"]
            else:
                seconds = child_cpu(cmd)
            best[job] = min(best.get(job, seconds), seconds)
        log(f"cpu: round {round_ + 1} of {CPU_ROUNDS} done")
    own = {}
    for (program, key), report in reports.items():
        own.setdefault(key, {})[program] = dict(report, cpu_seconds=best[(program, key)])
    peers = {label: {"full": best[(label, "full")], "short": best[(label, "short")]}
             for label, _ in PEERS}
    return own, peers, best.get(("vornax-sim", "full"))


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


# ------------------------------------------------------- the console's CPU

# The console builds compared: libmad's arithmetic and GCC's tuning.
CONSOLE_CONFIGS = [
    ("before", "64BIT", "mips2", "libmad FPM_64BIT, GCC's default tuning for MIPS II"),
    ("tuned", "64BIT", "r4650", "libmad FPM_64BIT, -mtune=r4650"),
    ("mult", "MIPS_SPEED", "r4650", "libmad FPM_MIPS + OPT_SPEED, each product scaled, -mtune=r4650"),
    ("image", "MAC", "r4650", "the image: FPM_MIPS + OPT_SPEED, sums by multiply-accumulate, -mtune=r4650"),
]
# The arithmetic's distance from FPM_64BIT (the "before" build): the ISO
# compliance streams that libmad decodes correctly, from the folder beside
# the project, and a full-scale sine, where the distance is largest.
ACCURACY_STREAMS = [
    ("l1-fl8", "ISO/IEC 11172-4 Layer I, 44.1 kHz stereo"),
    ("l2-fl10", "ISO/IEC 11172-4 Layer II, 32 kHz stereo"),
    ("l3-compl", "ISO/IEC 11172-4 Layer III, 48 kHz mono"),
]
SINE_FILE = ("sine", "sine_1k_full_44k_10s.mp3", "full-scale 1 kHz sine, 44.1 kHz stereo, 128 kbit/s")
ACCURACY_CONFIGS = ("mult", "image")
CLOCKS_MHZ = [133, 222, 266, 333]
MULTIPLY_CYCLES = (5, 10)  # the estimate's extra cycles per multiply, low and high


def console_build(source, build, name, arithmetic, tune):
    folder = os.path.join(build, f"bench-console-{name}")
    run(["cmake", "-S", os.path.join(source, "console", "image"), "-B", folder,
         f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(source, 'console', 'toolchain-psp.cmake')}",
         f"-DVORNAX_LIBMAD_ARITHMETIC={arithmetic}", f"-DVORNAX_CONSOLE_TUNE={tune}",
         f"-DVORNAX_SOURCES={SOURCES}"])
    targets = ["vornax_cpu_harness"] + (["vornax_prx"] if name == "image" else [])
    run(["cmake", "--build", folder, "-j2", "--target"] + targets)
    return folder


def harness_run(qemu, plugin, harness, mode, path, out):
    """One counted run and one run that hashes (and keeps) the blocks."""
    count_file = out + ".count.json"
    run([qemu, "-plugin", f"{plugin},out={count_file}", harness, mode, path])
    with open(count_file) as f:
        counted = json.load(f)
    played = json_line(run([qemu, harness, mode, path, "--hash", "--pcm", out + ".pcm"]).stdout)
    return dict(played, **counted)


def harness_count(qemu, plugin, harness, mode, rate, channels, out):
    """One counted run of the harness on made-up frames (converter, source)."""
    count_file = out + ".count.json"
    played = json_line(run([qemu, "-plugin", f"{plugin},out={count_file}", harness, mode, str(rate),
                            str(channels)]).stdout)
    with open(count_file) as f:
        return dict(played, **json.load(f))


def pcm_difference(a_path, b_path):
    """Largest and RMS difference in LSB between two runs' samples."""
    import array
    a, b = array.array("h"), array.array("h")
    with open(a_path, "rb") as f:
        a.frombytes(f.read())
    with open(b_path, "rb") as f:
        b.frombytes(f.read())
    n = min(len(a), len(b))
    if n == 0:
        return {"max": 0, "rms": 0.0, "samples": 0}
    worst, squares = 0, 0
    for x, y in zip(a[:n], b[:n]):
        d = abs(x - y)
        worst = max(worst, d)
        squares += d * d
    return {"max": worst, "rms": (squares / n) ** 0.5, "samples": n, "length_equal": len(a) == len(b)}


def console_accuracy(folders, inputs, work, qemu, vectors):
    """Each arithmetic's distance from FPM_64BIT's samples, per stream: the
    console builds' bare loops (libmad and the conversion to 16 bits)."""
    streams = [(name, os.path.join(vectors, name + ".bit"), label) for name, label in ACCURACY_STREAMS
               if os.path.exists(os.path.join(vectors, name + ".bit"))]
    streams.append((SINE_FILE[0], os.path.join(inputs, SINE_FILE[1]), SINE_FILE[2]))
    if len(streams) == 1:
        log(f"accuracy: no compliance streams in {vectors}; the sine alone")

    def decode(name, key, path):
        out = os.path.join(work, f"accuracy-{name}-{key}.pcm")
        run([qemu, os.path.join(folders[name], "vornax_cpu_harness"), "bare", path, "--pcm", out])
        return out

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        pcm = {(name, key): pool.submit(decode, name, key, path)
               for key, path, _ in streams for name in ("before",) + ACCURACY_CONFIGS}
    result = {}
    for key, _, label in streams:
        result[key] = {"label": label}
        for name in ACCURACY_CONFIGS:
            result[key][name] = pcm_difference(pcm[("before", key)].result(), pcm[(name, key)].result())
    return result


def console_cpu(source, build, inputs, work, qemu, plugin, vectors, programs):
    result = {"configs": {}}
    folders = {}
    for name, arithmetic, tune, _ in CONSOLE_CONFIGS:
        log(f"console build: {name}")
        folders[name] = console_build(source, build, name, arithmetic, tune)
    jobs = []
    for name, _, _, _ in CONSOLE_CONFIGS:
        harness = os.path.join(folders[name], "vornax_cpu_harness")
        for key, file_name, _ in FILES + [RATE_FILE]:
            if name != "image" and key != "cbr":
                continue
            # On the 48 kHz file also libmad alone and libmad with the
            # converter in the plain loop: their difference is the converter.
            modes = ("pipeline", "bare") + (("decode", "convert") if key == RATE_FILE[0] else ())
            for mode in modes:
                out = os.path.join(work, f"console-{name}-{key}-{mode}")
                jobs.append(((name, key, mode), (qemu, plugin, harness, mode,
                                                 os.path.join(inputs, file_name), out)))
    log(f"console CPU: {len(jobs)} runs under qemu-mipsel")
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        done = {k: pool.submit(harness_run, *a) for k, a in jobs}
    for (name, key, mode), future in done.items():
        result["configs"].setdefault(name, {}).setdefault(key, {})[mode] = future.result()
    result["difference"] = pcm_difference(os.path.join(work, "console-before-cbr-pipeline.pcm"),
                                          os.path.join(work, "console-image-cbr-pipeline.pcm"))
    result["accuracy"] = console_accuracy(folders, inputs, work, qemu, vectors)
    image = folders["image"]
    harness = os.path.join(image, "vornax_cpu_harness")
    result["converter"], result["converter_differs"] = rate_bench.console_costs(
        lambda mode, rate, channels: harness_count(qemu, plugin, harness, mode, rate, channels,
                                                   os.path.join(work, f"console-{mode}-{rate}-{channels}")),
        lambda rate, channels: json_line(run([qemu, harness, "converter", str(rate), str(channels),
                                              "--hash"]).stdout),
        programs, log)
    size = shutil.which("mipsel-linux-gnu-size")
    text, data, bss = berkeley(size, os.path.join(image, "vornax.elf"))
    result["image"] = {"prx": os.path.getsize(os.path.join(image, "vornax.prx")),
                       "text": text, "data": data, "bss": bss}
    return result


def mipsel_sizes(image_build):
    """Sizes of the module's objects and of libmad's as the console image
    compiles them (the console build the console-CPU step made)."""
    size = shutil.which("mipsel-linux-gnu-size")
    def objects(target):
        return sorted(glob.glob(os.path.join(image_build, "CMakeFiles", f"{target}.dir", "**", "*.obj"),
                                recursive=True))
    sizes = {}
    for obj in objects("console_module"):
        rel = re.sub(r".*?/(src|console)/", r"\1/", obj).removesuffix(".obj")
        text, data, bss = berkeley(size, obj)
        sizes[rel] = {"text": text, "data": data, "bss": bss}
    mad = [berkeley(size, o) for o in objects("console_mad")]
    flags = ""
    cache = os.path.join(image_build, "CMakeCache.txt")
    with open(cache) as f:
        for line in f:
            if line.startswith("CMAKE_CXX_FLAGS:"):
                flags = line.split("=", 1)[1].strip()
    return {"flags": flags + " -O2", "objects": sizes, "notes": [],
            "libmad": {"text": sum(m[0] for m in mad), "data": sum(m[1] for m in mad),
                       "bss": sum(m[2] for m in mad), "objects": objects("console_mad")}}


def largest_frame(objdump, library, pattern):
    """The largest stack frame a function of `library` reserves, in bytes."""
    out = run([objdump, "-d", library]).stdout
    return max((int(m.group(1), 0) for m in re.finditer(pattern, out)), default=0)


def libmad_frames(mipsel, build):
    """libmad's largest stack frame: the host build's, and the console's."""
    frames = {}
    host = glob.glob(os.path.join(build, "libmad_vornax.so"))
    if host and shutil.which("objdump"):
        frames["host"] = largest_frame("objdump", host[0], r"sub\s+\$(0x[0-9a-f]+),%rsp")
    objects = mipsel.get("libmad", {}).get("objects", [])
    if objects and shutil.which("mipsel-linux-gnu-objdump"):
        frames["console"] = max(largest_frame("mipsel-linux-gnu-objdump", o, r"addiu\s+sp,sp,-(\d+)")
                                for o in objects)
    return frames


def berkeley(size, path):
    out = run([size, path]).stdout.splitlines()[1].split()
    return int(out[0]), int(out[1]), int(out[2])


# ---------------------------------------------------------------- the table


def fmt_m(x):
    return f"{x / 1e6:.2f} M" if x >= 1e6 else f"{x / 1e3:.0f} k"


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
             f"{CPU_ROUNDS} runs taken in turns, on a shared machine, so several per cent either "
             "way is noise. Ratios are to the bare loop on the same file.")
    L.append("")
    L.append("| program | file | instructions / audio s | x bare | CPU ms / audio s | x bare |")
    L.append("|---|---|---:|---:|---:|---:|")
    for key, _, desc in FILES:
        secs = own[key]["bare"]["audio_seconds"]
        if key == "vbr":
            desc += f", {data['input_bytes'][key] * 8 / secs / 1000:.0f} kbit/s on average"
        bare_i = counts[("bare", key)][0] / secs
        bare_c = own[key]["bare"]["cpu_seconds"] / secs
        pipe_i = counts[("pipeline", key)][0] / secs
        pipe_c = own[key]["pipeline"]["cpu_seconds"] / secs
        parts = profiles[key]
        own_i = (parts.get(callgrind_profile.LIBMAD, 0) + parts.get(callgrind_profile.PLAYER, 0)) / secs
        L.append(f"| bare loop: libmad + conversion (the floor) | {desc} | {fmt_m(bare_i)} | 1.000 | "
                 f"{bare_c * 1e3:.3f} | 1.00 |")
        L.append(f"| module pipeline: player thread on the simulator, all of it | {desc} | {fmt_m(pipe_i)} | "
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
        cpu = data["whole_cpu"] / secs
        L.append(f"| whole vornax-sim run: start-up, control thread, simulator (per audio second "
                 f"played) | {FILES[0][2]} | {fmt_m(inst)} | {fmt_ratio(inst / bare_i)} | "
                 f"{cpu * 1e3:.3f} | {cpu / bare_c:.2f} |")
    else:
        L.append(f"| whole vornax-sim run | {FILES[0][2]} | pending: no vornax-sim built | | | |")
    L.append("")
    L += same_work_notes(own, data.get("rates"))
    L.append("Peers are measured on whole runs of the main file less whole runs of its first 2 s "
             "(their start-up taken out); mpg123 is a floating-point decoder that picks SIMD code "
             "for this CPU.")
    L.append("")

    # Where the pipeline's instructions go.
    parts = profiles["cbr"]
    whole = profiles.get("whole")
    whole_secs = vornax_sim_audio_seconds(counts[("vornax-sim", "full")][1]) if whole else 0
    L.append(f"### Where the instructions go ({FILES[0][2]})")
    L.append("")
    L.append("Each function is given to the part whose source defines it; C and C++ library "
             "functions (memcpy, malloc, swapcontext, std::function) to their callers, pro rata. "
             "The pipeline runs the player thread alone (the control thread is suspended after "
             "its start-up); the whole run has everything, start-up included.")
    L.append("")
    L.append("| part | pipeline: instructions / audio s | share | whole vornax-sim run: "
             "instructions / audio s | share |")
    L.append("|---|---:|---:|---:|---:|")
    names = {
        callgrind_profile.LIBMAD: "libmad (decode and synthesis)",
        callgrind_profile.PLAYER: "module: player thread (refill, conversion, output)",
        callgrind_profile.CONTROL: "module: control thread (50 ms polls)",
        callgrind_profile.LIBRARY: "module: control library",
        callgrind_profile.SIMULATOR: "simulator: kernel, fiber switches, trace, bindings, devices",
        callgrind_profile.HARNESS: "bench harness (the request, the run loop)",
        callgrind_profile.OTHER: "other: dynamic linking at start-up; library code whose caller "
                                 "callgrind lost across fiber switches",
    }
    total = sum(parts.values())
    whole_total = sum(whole.values()) if whole else 0
    for part in callgrind_profile.PARTS:
        a = parts.get(part, 0)
        b = whole.get(part, 0) if whole else 0
        if a < 0.5 and b < 0.5:
            continue
        right = (f"{fmt_m(b / whole_secs)} | {100 * b / whole_total:.2f} %" if whole
                 else "pending | ")
        L.append(f"| {names[part]} | {fmt_m(a / main_seconds)} | {100 * a / total:.2f} % | {right} |")
    secs = main_seconds
    # Callgrind names a function entered again across a fiber switch "f'2";
    # those are the same function.
    merged = {}
    for cost, part, name in data["top_functions"]:
        if part == callgrind_profile.LIBMAD:
            continue
        key = (part, re.sub(r"'\d+$", "", name))
        merged[key] = merged.get(key, 0) + cost
    top = sorted(((c, p, n) for (p, n), c in merged.items()), reverse=True)[:8]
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
    L.append(f"| `sizeof(PlayerState)` (host build; all of the module's state, in one static "
             f"record) | {sizes['PlayerState']} B |")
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
    frames = data["libmad_frames"]
    for thread in MODULE_THREADS:
        used = scen["peak_stack"].get(thread)
        if used is None:
            continue
        L.append(f"| peak stack use, {thread} (of {STACK_SIZE // 1024} KiB) | {used} B "
                 f"({100 * used / STACK_SIZE:.0f} %) |")
        if thread == "VORNAX_Thread" and frames:
            L.append("| of which libmad's largest single frame (its Layer III decoder): " +
                     " / ".join(f"{k} build" for k in frames) + " | " +
                     " / ".join(f"{v} B" for v in frames.values()) + " |")
    if "missing" in mipsel:
        L.append(f"| module code and data on mipsel | not measured: {mipsel['missing']} |")
    else:
        objs = mipsel["objects"]
        text = sum(o["text"] for o in objs.values())
        data_ = sum(o["data"] for o in objs.values())
        bss = sum(o["bss"] for o in objs.values())
        L.append(f"| module objects as the console image compiles them ({len(objs)} files): "
                 f"text / data / bss | {text} / {data_} / {bss} B |")
        if "libmad" in mipsel:
            lm = mipsel["libmad"]
            L.append(f"| libmad as the console image compiles it: text / data / bss | "
                     f"{lm['text']} / {lm['data']} / {lm['bss']} B |")
        image = data.get("console", {}).get("image")
        if image:
            L.append(f"| vornax.prx: file / text / data / bss | {image['prx']} B ({image['prx'] / 1024:.1f} KiB) / "
                     f"{image['text']} / {image['data']} / {image['bss']} B |")
    L.append("")
    if "missing" not in mipsel:
        biggest = sorted(mipsel["objects"].items(), key=lambda kv: -kv[1]["text"])[:4]
        L.append(f"Console flags: `{mipsel['flags']}`. The module's data is its one state record "
                 "(with libmad's records and every buffer in it). Largest code: " +
                 ", ".join(f"{name} {o['text']} B" for name, o in biggest) + "." +
                 ("" if not mipsel["notes"] else " " + " ".join(mipsel["notes"]) + "."))
        L.append("")

    if "console" in data:
        L += console_table(data["console"], own)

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
    ratios, own_ratios = [], []
    same_rate = [f for f in FILES if f[0] != "mono"]  # 22.05 kHz: the converter's cost is its own
    for key, _, _ in same_rate:
        bare_count = counts[("bare", key)][0]
        ratios.append(counts[("pipeline", key)][0] / bare_count)
        parts = profiles[key]
        own_ratios.append((parts.get(callgrind_profile.LIBMAD, 0) +
                           parts.get(callgrind_profile.PLAYER, 0)) / bare_count)
    L.append("### Targets")
    L.append("")
    L.append("- Module pipeline at most 1.05 x the bare loop's instructions per audio second (44.1 kHz "
             "files; the 22.05 kHz file adds the converter): " +
             ", ".join(f"{fmt_ratio(r)} x ({key})" for r, (key, _, _) in zip(ratios, same_rate)) +
             " with the simulator included, " +
             ", ".join(f"{fmt_ratio(r)} x" for r in own_ratios) + " for the module's own part "
             f"({'holds' if max(ratios) <= 1.05 else 'DOES NOT HOLD'}).")
    if ("vornax-sim", "full") in counts:
        inst_total, stdout = counts[("vornax-sim", "full")]
        r = inst_total / vornax_sim_audio_seconds(stdout) / bare_i
        L.append(f"- Whole vornax-sim run at most 1.10 x: {fmt_ratio(r)} x "
                 f"({'holds' if r <= 1.10 else 'DOES NOT HOLD'}).")
    else:
        L.append("- Whole vornax-sim run at most 1.10 x: pending (no vornax-sim in this build).")
    used = scen["peak_stack"].get("VORNAX_Thread", 0)
    frame = data["libmad_frames"].get("host")
    L.append(f"- Player thread's stack well inside 16 KiB: {used} B, {100 * used / STACK_SIZE:.0f} %" +
             (f"; {frame} B of it is one frame of libmad's Layer III decoder." if frame else "."))
    L.append("")
    if "rates" in data:
        L.append(rate_bench.table(data["rates"], fmt_m))
    return "\n".join(L)


def same_work_notes(own, rates):
    """What the x bare column compares, file by file: the bare loop decodes
    every frame of the file at its own rate; the module trims tagged files
    and converts other rates to 44.1 kHz."""
    plain = own[SAME_WORK_FILE]
    same = (plain["bare"]["hash"] == plain["pipeline"]["hash"] and
            plain["bare"]["blocks"] == plain["pipeline"]["blocks"])
    L = ["Same work: the bare loop decodes every frame of a file at the file's own rate, as the module "
         "did before it trimmed tags and converted rates; the x bare column compares like with like "
         "only where the module does no more than that:", ""]
    L.append(f"- {SAME_WORK_FILE} ({FILES_BY_KEY[SAME_WORK_FILE]}: 44.1 kHz, no encoder tag): the module played " +
             (f"the very same {plain['pipeline']['blocks']} blocks, bit for bit, as"
              if same else "DIFFERENT blocks from") +
             " the bare loop (hash of every block handed to the audio output). This row is the "
             "module's overhead around libmad.")
    tagged = [k for k in ("cbr", "vbr") if k in own]
    L.append("- " + ", ".join(f"{k} ({own[k]['pipeline']['blocks']} blocks played, bare loop "
                              f"{own[k]['bare']['blocks']})" for k in tagged) +
             ": lame's information frame is left out and the encoder's delay and padding are "
             "trimmed, so the module plays slightly fewer, shifted blocks; the trim itself costs a "
             "few instructions a track, so these rows still measure the overhead, on other samples.")
    if "mono" in own:
        mono = own["mono"]
        text = (f"- mono (22.05 kHz): the module also converts to 44.1 kHz "
                f"({mono['pipeline']['blocks']} blocks of 44.1 kHz against the bare loop's "
                f"{mono['bare']['blocks']} at 22.05 kHz), so its x bare includes the converter")
        cost = (rates or {}).get("cost", {}).get("mono")
        if cost:
            text += (f": {fmt_m(cost['convert'])} instructions per audio second, "
                     f"{cost['convert'] / cost['decode']:.2f} x this file's decoding "
                     f"(Sample-rate conversion, below)")
        L.append(text + ".")
    L.append("")
    return L


def console_table(console, own):
    """Instructions on the console's instruction set, and the share of the
    CPU they take at each clock preset (an estimate)."""
    L = ["### On the console's CPU", ""]
    L.append("The console build's own objects (libmad as the image builds it, the player thread, the "
             "PCM output) in a bare Linux program for 32-bit MIPS (bench/console_cpu/harness.cpp), "
             "run under qemu-mipsel with a counting plugin (bench/console_cpu/insn_count.c); the "
             "bare loop is libmad and the same conversion in a plain loop, in the same program. "
             "Instructions per second of audio:")
    L.append("")
    L.append("| console build | file | module pipeline | bare loop | ratio | multiplies | of them read 1-2 "
             "instructions later | player stack |")
    L.append("|---|---|---:|---:|---:|---:|---:|---:|")
    labels = {name: label for name, _, _, label in CONSOLE_CONFIGS}
    seconds = {}
    for name, _, _, _ in CONSOLE_CONFIGS:
        for key, _, _ in FILES:
            runs = console["configs"].get(name, {}).get(key)
            if not runs:
                continue
            bare, pipe = runs["bare"], runs["pipeline"]
            secs = bare["samples"] / bare["sample_rate"]
            seconds[key] = secs
            near = pipe["read_after"]["1"] + pipe["read_after"]["2"]
            L.append(f"| {labels[name]} | {key} | {fmt_m(pipe['instructions'] / secs)} | "
                     f"{fmt_m(bare['instructions'] / secs)} | {pipe['instructions'] / bare['instructions']:.3f} | "
                     f"{fmt_m(pipe['multiplies'] / secs)} | {100 * near / max(pipe['multiplies'], 1):.0f} % | "
                     f"{pipe['stack_bytes']} B |")
    L.append("")
    if "mono" in console["configs"]["image"]:
        L.append("The mono file is at 22.05 kHz: its pipeline also converts to 44.1 kHz, which the bare "
                 "loop does not (the converter's cost is set out below, at every rate).")
        L.append("")
    image = console["configs"]["image"]["cbr"]["pipeline"]
    before = console["configs"]["before"]["cbr"]["pipeline"]
    tuned = console["configs"]["tuned"]["cbr"]["pipeline"]
    mult = console["configs"]["mult"]["cbr"]["pipeline"]
    secs = seconds["cbr"]
    diff = console["difference"]
    host_same = all(console["configs"]["image"][k]["pipeline"]["hash"] == own[k]["pipeline"]["hash"]
                    for k, _, _ in FILES if k in console["configs"]["image"])
    L.append(f"- Bit-identical: the tuned build plays the very blocks of the untuned one "
             f"({'yes' if tuned['hash'] == before['hash'] else 'NO'}); the simulator on this host "
             f"(libmad built from the same source in the same configuration) plays the very blocks "
             f"of the console build, on every file ({'yes' if host_same else 'NO'}).")
    plain = console["configs"]["image"].get(SAME_WORK_FILE)
    if plain:
        L.append(f"- Same work: on the untagged 44.1 kHz file the console build's pipeline plays the very "
                 f"blocks of its bare loop "
                 f"({'yes' if plain['pipeline']['hash'] == plain['bare']['hash'] else 'NO'}); on the "
                 f"tagged files it trims the encoder's delay and padding, so its blocks differ.")
    L.append(f"- The image's arithmetic against FPM_64BIT's on the main file: at most {diff['max']} LSB, "
             f"{diff['rms']:.2f} LSB RMS over {diff['samples']} samples.")
    L.append("")
    if console.get("accuracy"):
        L += accuracy_table(console["accuracy"])
    L.append("Share of the console's CPU for 128 kbit/s stereo (the main file at 44.1 kHz; the last row "
             "the 48 kHz file, converted to 44.1 kHz), an estimate: one "
             f"instruction a cycle plus {MULTIPLY_CYCLES[0]} to {MULTIPLY_CYCLES[1]} cycles a multiply "
             "(the wait for its result), cache misses not counted:")
    L.append("")
    L.append("| console build | " + " | ".join(f"{mhz} MHz" for mhz in CLOCKS_MHZ) + " |")
    L.append("|---|" + "---:|" * len(CLOCKS_MHZ))
    for name, runs in (("before", before), ("tuned", tuned), ("mult", mult), ("image", image)):
        low = (runs["instructions"] + MULTIPLY_CYCLES[0] * runs["multiplies"]) / secs
        high = (runs["instructions"] + MULTIPLY_CYCLES[1] * runs["multiplies"]) / secs
        L.append(f"| {labels[name]} | " + " | ".join(
            f"{100 * low / (mhz * 1e6):.0f}-{100 * high / (mhz * 1e6):.0f} %" for mhz in CLOCKS_MHZ) + " |")
    rate = console["configs"]["image"].get(RATE_FILE[0])
    if rate:
        rsecs = rate["bare"]["samples"] / rate["bare"]["sample_rate"]
        runs = rate["pipeline"]
        low = (runs["instructions"] + MULTIPLY_CYCLES[0] * runs["multiplies"]) / rsecs
        high = (runs["instructions"] + MULTIPLY_CYCLES[1] * runs["multiplies"]) / rsecs
        L.append(f"| the image, {RATE_FILE[2]} (converted to 44.1 kHz) | " + " | ".join(
            f"{100 * low / (mhz * 1e6):.0f}-{100 * high / (mhz * 1e6):.0f} %" for mhz in CLOCKS_MHZ) + " |")
    L.append("")
    if rate:
        L += console_rate_table(rate)
    if "converter" in console:
        L += rate_bench.console_cost_table(console["converter"], console.get("converter_differs", []))
    ipas = image["instructions"] / secs
    L.append(f"Targets: at most 16 M instructions per audio second for the pipeline: {fmt_m(ipas)} "
             f"({'holds' if ipas <= 16e6 else 'DOES NOT HOLD'}); at most 31 M with the bit-identical steps "
             f"alone: {fmt_m(tuned['instructions'] / secs)} "
             f"({'holds' if tuned['instructions'] / secs <= 31e6 else 'DOES NOT HOLD'}); vornax.prx at most "
             f"125 KiB: {console['image']['prx'] / 1024:.1f} KiB "
             f"({'holds' if console['image']['prx'] <= 125 * 1024 else 'DOES NOT HOLD'}).")
    L.append("")
    return L


def accuracy_worst(accuracy, name):
    """The stream where the arithmetic is farthest from FPM_64BIT's."""
    key = max((k for k in accuracy), key=lambda k: (accuracy[k][name]["max"], accuracy[k][name]["rms"]))
    return key, accuracy[key][name]


def accuracy_table(accuracy):
    """Each arithmetic's distance from FPM_64BIT, per stream."""
    labels = {"mult": "each product scaled (FPM_MIPS + OPT_SPEED)", "image": "the image: sums by multiply-accumulate"}
    L = ["Distance from libmad's 64-bit arithmetic (FPM_64BIT), in LSB of the 16-bit output, max / RMS "
         "(the console builds' bare loops under qemu-mipsel):", ""]
    L.append("| stream | " + " | ".join(labels[n] for n in ACCURACY_CONFIGS) + " |")
    L.append("|---|" + "---:|" * len(ACCURACY_CONFIGS))
    for key, row in accuracy.items():
        L.append(f"| {key}: {row['label']} | " + " | ".join(
            f"{row[n]['max']} / {row[n]['rms']:.2f}" for n in ACCURACY_CONFIGS) + " |")
    L.append("")
    for name in ACCURACY_CONFIGS:
        key, worst = accuracy_worst(accuracy, name)
        L.append(f"- Worst case, {labels[name]}: {worst['max']} LSB, {worst['rms']:.2f} LSB RMS ({key}).")
    L.append("")
    return L


def console_rate_table(rate):
    """The rate converter on the console's instruction set: the plain loop
    with the converter less libmad alone, on the 48 kHz file."""
    secs = rate["bare"]["samples"] / rate["bare"]["sample_rate"]
    decode = rate["decode"]["instructions"] / secs
    converter = (rate["convert"]["instructions"] - rate["decode"]["instructions"]) / secs
    multiplies = (rate["convert"]["multiplies"] - rate["decode"]["multiplies"]) / secs
    L = ["#### The rate converter on the console's CPU", ""]
    L.append(f"{RATE_FILE[2]} ({RATE_FILE[1]}, the rate bench's file), the image's build, instructions "
             "per second of audio. The converter's line is the plain loop feeding the module's converter "
             "(`convert`) less the plain loop with libmad alone (`decode`):")
    L.append("")
    L.append("| stage | instructions / audio s | share of decoding | multiplies / audio s |")
    L.append("|---|---:|---:|---:|")
    L.append(f"| libmad: decode and synthesis | {fmt_m(decode)} | 1.000 | "
             f"{fmt_m(rate['decode']['multiplies'] / secs)} |")
    L.append(f"| VORNAX converter, 48 to 44.1 kHz | {fmt_m(converter)} | {converter / decode:.3f} | "
             f"{fmt_m(multiplies)} |")
    for mode, label in (("bare", "bare loop: libmad + conversion to 16 bits at 48 kHz (no rate conversion)"),
                        ("pipeline", "module pipeline: trim, converter, output")):
        inst = rate[mode]["instructions"] / secs
        L.append(f"| {label} | {fmt_m(inst)} | {inst / decode:.3f} | {fmt_m(rate[mode]['multiplies'] / secs)} |")
    L.append("")
    pipeline = rate["pipeline"]["instructions"] / secs
    L.append(f"The converter costs {converter / decode:.2f} x this file's decoding on the console's "
             f"instruction set; the whole pipeline {fmt_m(pipeline)} per audio second (target at most 34 M: "
             f"{'holds' if pipeline <= 34e6 else 'DOES NOT HOLD'}).")
    L.append("")
    return L


def short_name(name):
    name = re.sub(r"\(.*", "", name) if "::{lambda" not in name else name.split("::{lambda")[0]
    return name[:60]


def save(data, path):
    plain = dict(data, counts={"|".join(k): v for k, v in data["counts"].items()})
    with open(path, "w") as f:
        json.dump(plain, f, indent=1)


def load(path):
    with open(path) as f:
        data = json.load(f)
    data["counts"] = {tuple(k.split("|")): v for k, v in data["counts"].items()}
    return data


def measure(args, source):
    inputs = os.path.join(args.build, "bench-inputs")
    work = os.path.join(args.build, "bench-work")
    os.makedirs(work, exist_ok=True)
    log("making the input files")
    make_inputs(inputs)

    log("CPU time, one program at a time")
    own, peers, whole_cpu = measure_cpu(args.programs, inputs, args.vornax_sim, work, source)
    log("instructions, under callgrind")
    counts, files = measure_instructions(args.programs, inputs, work, args.vornax_sim, source)
    profiles, top = {}, []
    for key, _, _ in FILES:
        parts, functions = callgrind_profile.split(callgrind_profile.read(files[("pipeline", key)]), source)
        profiles[key] = parts
        if key == "cbr":
            top = functions
    if ("vornax-sim", "full") in files:
        profiles["whole"], _ = callgrind_profile.split(
            callgrind_profile.read(files[("vornax-sim", "full")]), source)
    log("rate converter and gapless lengths")
    rates = rate_bench.measure(args.programs, args.build, source, log)
    log("footprint and latency")
    scen = run_scenarios(args.programs, inputs)
    log("the console's CPU, under qemu-mipsel")
    console = console_cpu(source, args.build, inputs, work, args.qemu, args.insn_plugin, args.vectors,
                          args.programs)
    mipsel = mipsel_sizes(os.path.join(args.build, "bench-console-image"))
    frames = libmad_frames(mipsel, args.build)

    data = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "machine": machine(),
        "input_bytes": {key: os.path.getsize(os.path.join(inputs, name)) for key, name, _ in FILES},
        "own": own, "peers": peers, "counts": counts, "profiles": profiles,
        "top_functions": top[:200], "scenarios": scen, "mipsel": mipsel, "whole_cpu": whole_cpu,
        "libmad_frames": frames, "console": console, "rates": rates,
    }
    save(data, os.path.join(work, "results.json"))
    write_headline(data, os.path.join(args.build, "bench.json"))
    return data


def write_headline(data, path):
    """The figures other tools read, in build/bench.json: the converter alone
    on the console's CPU at every rate and channel count, the 48 kHz stereo
    pipeline there, and the converter's quality at every rate. Fields other
    steps wrote there are kept."""
    headline = {}
    if os.path.exists(path):
        with open(path) as f:
            headline = json.load(f)
    console = data["console"]
    headline["converter_console_minstr"] = console["converter"]
    headline["converter_console_same_as_host"] = not console.get("converter_differs")
    rate = console["configs"]["image"].get(RATE_FILE[0])
    if rate:
        secs = rate["bare"]["samples"] / rate["bare"]["sample_rate"]
        headline["pipeline_48k_stereo_console_minstr"] = round(rate["pipeline"]["instructions"] / secs / 1e6, 2)
    headline["converter_quality"] = {str(q["rate"]): q for q in data["rates"]["rates"]}
    with open(path, "w") as f:
        json.dump(headline, f, indent=1)
    log(f"written {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--vornax-sim")
    parser.add_argument("--insn-plugin", required=True, help="the counting plugin for qemu")
    parser.add_argument("--qemu", required=True, help="qemu-mipsel")
    parser.add_argument("--sources", required=True, help="where scripts/install.sh put source tarballs")
    parser.add_argument("--vectors", help="the compliance streams (default: shared/vectors beside the project)")
    parser.add_argument("--docs", help="also write the page docs/benchmarks.md here")
    parser.add_argument("--readme", help="also write the README's Performance section in this file")
    parser.add_argument("--table-only", action="store_true",
                        help="write the tables again from the last run's results.json")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    args.vectors = args.vectors or os.path.join(os.path.dirname(source), "shared", "vectors")
    global SOURCES
    SOURCES = args.sources

    if args.table_only:
        data = load(os.path.join(args.build, "bench-work", "results.json"))
    else:
        data = measure(args, source)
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
    if args.readme:
        write_readme_section(args.readme, readme_section(data, markdown))
        log(f"written the Performance section of {args.readme}")


def between(markdown, first, stop):
    """The lines of `markdown` from the one starting with `first` up to (not
    including) the next one starting with `stop`."""
    lines = markdown.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(first))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(stop)), len(lines))
    return "\n".join(lines[start:end]).rstrip() + "\n"


def wrap(text):
    """One paragraph in lines of at most 78 characters, never broken inside a
    word or at a hyphen (flags and tool names)."""
    return textwrap.fill(" ".join(text.split()), 78, break_on_hyphens=False, break_long_words=False)


def readme_section(data, markdown):
    """The README's Performance section: a few lines of prose with the latest
    figures, the console's share table and the host's cost table, all from
    this run."""
    console = data["console"]
    image = console["configs"]["image"]
    cbr = image["cbr"]
    secs = cbr["bare"]["samples"] / cbr["bare"]["sample_rate"]
    pipe = cbr["pipeline"]["instructions"] / secs
    ratio = cbr["pipeline"]["instructions"] / cbr["bare"]["instructions"]
    rate = image.get(RATE_FILE[0])
    own, counts = data["own"], data["counts"]
    host_ratios = [counts[("pipeline", k)][0] / counts[("bare", k)][0] for k, _, _ in FILES if k != "mono"]
    worst_key, worst = accuracy_worst(console["accuracy"], "image")
    text = f"""\
On the console, VORNAX takes its CPU from the game. Counted on the console's
instruction set (the console build's own objects under qemu-mipsel, with a
counting plugin), the player needs {fmt_m(pipe)} instructions per second of
128 kbit/s 44.1 kHz stereo, {ratio:.3f} x a bare libmad loop with the same
conversion (the module also trims the encoder's delay and padding); that is
down from 36.7 M through an inline per-frame store, `-mtune=r4650` (both
bit-identical), libmad's `FPM_MIPS` arithmetic with `OPT_SPEED` and its sums
by the console's multiply-accumulate (from the 64-bit arithmetic at most
{worst['max']} LSB, {worst['rms']:.2f} LSB RMS, at worst on `{worst_key}`)."""
    if rate:
        rsecs = rate["bare"]["samples"] / rate["bare"]["sample_rate"]
        decode = rate["decode"]["instructions"] / rsecs
        converter = rate["convert"]["instructions"] / rsecs - decode
        text += f"""
A file at another rate also goes through the rate converter: at 48 kHz it
costs {fmt_m(converter)} instructions per audio second, {converter / decode:.2f} x that
file's decoding ({fmt_m(decode)}), and the whole pipeline on a 48 kHz 128 kbit/s
stereo file {fmt_m(rate['pipeline']['instructions'] / rsecs)}."""
    if "converter" in console:
        costs = console["converter"]
        stereo = max(costs[r]["2"] for r in costs)
        mono = max(costs[r]["1"] for r in costs)
        text += f"""
The converter alone, at any rate from 8 to 48 kHz, costs at most {stereo:.1f} M
instructions per audio second in stereo and {mono:.1f} M in mono"""
        if rate_bench.quality_holds(data["rates"].get("rates", [])):
            text += """, and keeps the band flat to 0.8 of the lower Nyquist frequency with
images 70 dB down (Sample-rate conversion in docs/benchmarks.md)."""
        else:
            text += " (its quality lines do not all hold: Sample-rate conversion in docs/benchmarks.md)."
    if "mono" in image:
        mono = image["mono"]
        msecs = mono["bare"]["samples"] / mono["bare"]["sample_rate"]
        text += (f" A 22.05 kHz 48 kbit/s mono file, converted, needs "
                 f"{fmt_m(mono['pipeline']['instructions'] / msecs)}.")
    text += " The share of the console's CPU at each clock preset:"
    text = "## Performance\n\n" + wrap(text) + "\n\n"
    text += between(markdown, "Share of the console's CPU", "#### ") + "\n"
    text += between(markdown, "Targets: at most 16 M", "")
    host = f"""\
On the host, what VORNAX adds around libmad costs next to nothing: on an
untagged 44.1 kHz file it plays the bare loop's very blocks, and the whole
pipeline on the simulator stays within {max(host_ratios):.2f} x of it on every
44.1 kHz file. After
`bash scripts/install.sh bench`, `cmake --build build --target bench`
measures both (qemu-mipsel with the counting plugin, callgrind, getrusage,
madplay and mpg123 side by side, footprint, stack peaks and latencies) and
writes the tables; `--target bench-docs` also writes them to
[docs/benchmarks.md](docs/benchmarks.md), with how they are made, and this
section."""
    text += "\n" + wrap(host) + f"""

### Cost per audio second on the host, latest run

{between(markdown, "Measured ", "### ").rstrip()}

"""
    text += between(markdown, "### Cost per second of audio", "### Where").replace("### ", "#### ", 1)
    return text


def write_readme_section(path, section):
    """Replaces the README's Performance section (up to the next section of
    the same level, or the end) with `section`."""
    with open(path) as f:
        readme = f.read()
    m = re.search(r"^## Performance\n", readme, re.M)
    if not m:
        raise RuntimeError(f"{path} has no '## Performance' section")
    rest = re.search(r"^## ", readme[m.end():], re.M)
    end = m.end() + rest.start() if rest else len(readme)
    tail = readme[end:]
    with open(path, "w") as f:
        f.write(readme[:m.start()] + section + ("\n" + tail if tail else ""))


DOCS_INTRO = """\
What VORNAX costs around libmad, measured side by side with a bare libmad loop
and with two Debian players, and how much memory and stack it holds. The
tables below are the latest run. After `bash scripts/install.sh bench` (which
installs what the bench runs; the build installs nothing),
`cmake --build build --target bench` runs everything (a few minutes:
callgrind, and three console builds counted under qemu-mipsel), prints the
tables and writes them to build/bench.md; `--target bench-docs` also refreshes
this page.

How it is measured:

- The bare loop (bench/bare_loop.cpp) is the floor: libmad's low-level API fed
  in 8192-byte refills, the same conversion to 16-bit stereo into the same
  2 x 4096-byte double buffer, nothing else. It decodes every frame at the
  file's own rate, so it does the module's very work only on an untagged
  44.1 kHz file (the bench's `plain` file, made with `lame -t`), where the two
  must play the same blocks bit for bit. On a tagged file the module also
  leaves out the information frame and trims the encoder's delay and padding
  (other blocks, the same cost); on a file at another rate it also converts
  to 44.1 kHz, whose cost is measured on its own (libmad alone, then libmad
  feeding the converter) on the host and on the console's CPU.
- The module pipeline (bench/bench_pipeline.cpp) is the player thread on the
  simulator, in virtual time, with the audio device keeping only the timing
  of each block. It is measured from the play request to the player going
  idle; loading the module and the control thread's start-up are outside, and
  the control thread is suspended after its start-up, so only the player
  thread runs.
- The whole vornax-sim run is the command line on a card whose music folder
  holds the main file: the module loads it paused at 8 s, the hot-key Note+L
  resumes it at 8.5 s and the run ends at 69 s. Every instruction of the
  process counts, start-up included, divided by the seconds of audio played.
- The peers decode the main file to nowhere; their start-up is taken out by
  subtracting a run on the file's first 2 s.
- Instructions come from callgrind (with collection switched on only around
  the measured region for the bare loop and the pipeline), CPU time from
  getrusage around the same region, or of the whole process.
- On the console's CPU: the console build's objects (libmad and the module
  compiled exactly as for vornax.prx) linked into a bare Linux program for
  32-bit MIPS (bench/console_cpu/harness.cpp, which answers the player
  thread's console calls from memory), run under qemu-mipsel with a plugin
  (bench/console_cpu/insn_count.c, built against qemu's plugin header from
  Debian's source) that counts the instructions executed, the multiplies,
  and how soon each multiply's result is read. The cycle estimate adds 5 to
  10 cycles a multiply to one cycle an instruction; cache misses are not
  counted.

Reading the figures:

- libmad is over nine tenths of everything the pipeline executes at
  44.1 kHz. The player thread's own part is almost all the conversion loop
  and costs the same as the bare loop's; the module adds nothing measurable
  around libmad. At other rates the converter comes on top: less than
  libmad itself, at every rate (its table on the console's CPU, and
  Sample-rate conversion, below).
- The simulator's part is what a console call costs on the host: a trap into
  the kernel's fiber and back, a trace record and the device model, a few
  thousand instructions a call. The player makes about 45 calls a second of
  44.1 kHz stereo (43 blocks, 2 reads). The whole run adds the control
  thread's 20 polls a second and the process start-up.
- CPU time of the simulated runs is a few per cent above their instruction
  ratio: fiber switches disturb caches and branch prediction, which callgrind
  does not count, and this machine is shared with other work.
- A skip takes effect at the player's next refill, up to one 8192-byte buffer
  (0.5 s at 128 kbit/s) later; a stop or a new play request after the frame
  in hand, within one or two 23.2 ms blocks.
"""


if __name__ == "__main__":
    main()
