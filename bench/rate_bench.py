"""The rate converter and gapless playback in the benchmark: kept apart from
run_bench.py, which calls measure() and table().

- Quality: SNR of a -6 dBFS tone at 1 and 10 kHz from 48 and 32 kHz, after
  conversion to 16 bits, for the module's converter, sox's default
  resampler (`sox in.wav -b 16 out.wav rate 44100`) and linear
  interpolation, all fed the very same samples (the tone as libmad's fixed
  point; sox gets them as 32-bit float). The same fit measures all three.
- Cost: instructions per audio second under callgrind for a 48 kHz
  128 kbit/s stereo file: libmad decoding it (decode and synthesis), the
  converter and linear interpolation on the decoded samples; and libmad and
  the converter on the main bench's 22.05 kHz mono file, whose pipeline
  figure includes the converter.
- Gapless: the samples each lame-made fixture decodes to once trimmed,
  beside mpg123's gapless count for the same file.
"""

import glob
import json
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COST_FILE = "music_48k_stereo_20s.mp3"
# Files whose converter cost is measured: (key, file in bench-inputs, stages).
COST_FILES = [
    ("48k", COST_FILE, ("decode", "convert", "linear")),
    ("mono", "mono_22k_30s.mp3", ("decode", "convert")),
]
TONES = [(48000, 1000), (48000, 10000), (32000, 1000), (32000, 10000)]


def _json(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(next(line for line in out.splitlines() if line.startswith("{")))


def _callgrind(cmd, out_file):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                        f"--callgrind-out-file={out_file}"] + cmd, capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        raise RuntimeError(f"callgrind {' '.join(cmd)} failed:\n{r.stderr[-2000:]}")
    return int(m.group(1)), r.stdout


def _samples(wav):
    return int(subprocess.run(["soxi", "-s", wav], check=True, capture_output=True, text=True).stdout)


def measure(programs, build, source, log):
    program = os.path.join(programs, "bench_rate_converter")
    inputs = os.path.join(build, "bench-inputs")
    work = os.path.join(build, "bench-work")
    subprocess.run(["bash", os.path.join(HERE, "make_rate_inputs.sh"), inputs], check=True)
    result = {"quality": [], "cost": {}, "gapless": []}
    with tempfile.TemporaryDirectory() as tmp:
        for rate, hz in TONES:
            ours = _json([program, "snr", str(rate), str(hz)])
            tone, converted = os.path.join(tmp, "tone.wav"), os.path.join(tmp, "sox.wav")
            subprocess.run([program, "tone", str(rate), str(hz), tone], check=True)
            subprocess.run(["sox", "-R", "-V1", tone, "-b", "16", converted, "rate", "44100"], check=True)
            sox = _json([program, "snr", str(rate), str(hz), converted])
            result["quality"].append({"rate": rate, "hz": hz, "converter": ours["converter_db"],
                                      "sox": sox["snr_db"], "linear": ours["linear_db"]})
        log("rate converter: quality done")
        for key, name, stages in COST_FILES:
            path = os.path.join(inputs, name)
            costs = result["cost"].setdefault(key, {})
            for stage in stages:
                count, stdout = _callgrind([program, "cost", stage, path],
                                           os.path.join(work, f"callgrind.rate-{key}-{stage}"))
                report = json.loads(next(line for line in stdout.splitlines() if line.startswith("{")))
                costs[stage] = count / report["audio_seconds"]
        log("rate converter: cost done")
        for mp3 in sorted(glob.glob(os.path.join(source, "tests", "fixtures", "gapless", "*.mp3"))):
            ours = _json([program, "gapless", mp3])
            decoded = os.path.join(tmp, "mpg123.wav")
            subprocess.run(["mpg123", "-q", "-w", decoded, mp3], check=True)
            result["gapless"].append({"file": os.path.basename(mp3), "vornax": ours["samples"],
                                      "decoded": ours["decoded"], "lame_tag": ours["lame_tag"],
                                      "mpg123": _samples(decoded)})
        log("gapless counts done")
    return result


def table(data, fmt_m):
    L = ["### Sample-rate conversion", ""]
    L.append("SNR of a -6 dBFS tone after conversion to 16 bits (the tone fitted in amplitude and "
             "phase; everything else is noise), every converter fed the same samples. sox is its "
             "default `rate` (with its default dither to 16 bits).")
    L.append("")
    L.append("| input | tone | VORNAX | sox | linear interpolation |")
    L.append("|---|---:|---:|---:|---:|")
    for q in data["quality"]:
        L.append(f"| {q['rate'] / 1000:g} kHz | {q['hz'] / 1000:g} kHz | {q['converter']:.1f} dB | "
                 f"{q['sox']:.1f} dB | {q['linear']:.1f} dB |")
    L.append("")
    cost = data["cost"]
    if "decode" in cost:  # a run from before the 22.05 kHz file was counted too
        cost = {"48k": cost}
    L.append("Cost on the host (callgrind), per audio second of the input: 20 s of 48 kHz 128 kbit/s "
             "stereo music, and the main bench's 22.05 kHz mono file (whose pipeline figure above "
             "includes this converter):")
    L.append("")
    L.append("| file | stage | instructions / audio s | share of decoding |")
    L.append("|---|---|---:|---:|")
    names = {"48k": "48 kHz stereo, 128 kbit/s", "mono": "22.05 kHz mono, 48 kbit/s"}
    stages = {"decode": "libmad: decode and synthesis",
              "convert": "VORNAX converter to 44.1 kHz",
              "linear": "linear interpolation"}
    for key, c in cost.items():
        for stage in ("decode", "convert", "linear"):
            if stage in c:
                L.append(f"| {names.get(key, key)} | {stages[stage]} | {fmt_m(c[stage])} | "
                         f"{c[stage] / c['decode']:.3f} |")
    L.append("")
    share = cost["48k"]["convert"] / cost["48k"]["decode"]
    L.append(("The converter is over the half of decoding aimed at: quality came first. "
              if share > 0.5 else "The converter stays within the half of decoding aimed at. ") +
             "A filter short "
             "enough for that budget cannot keep a 22.05 kHz file's images 60 dB down, which needs a "
             "transition from 0.4 to 0.5 of its rate (22 taps each side; 20 leave 3 dB of margin, 18 "
             "fail). At 48 kHz the weights of all 147 output phases are worked out once, at the start "
             "(a 14 KiB bank in the state record), which halves the converter's cost against working them out for "
             "every output; 32, 16 and 8 kHz (441 phases) still do that.")
    L.append("")
    L.append("### Gapless lengths")
    L.append("")
    L.append("Samples per channel at the file's own rate: decoded by libmad with the information frame "
             "left out, then trimmed by the LAME tag's delay and padding and the decoder's 529; "
             "mpg123 in its default gapless mode.")
    L.append("")
    L.append("| file | LAME tag | decoded | VORNAX, trimmed | mpg123 | same |")
    L.append("|---|---|---:|---:|---:|---|")
    for g in data["gapless"]:
        L.append(f"| {g['file']} | {'yes' if g['lame_tag'] else 'no'} | {g['decoded']} | {g['vornax']} | "
                 f"{g['mpg123']} | {'yes' if g['vornax'] == g['mpg123'] else 'NO'} |")
    L.append("")
    return "\n".join(L)
