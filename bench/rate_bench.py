"""The rate converter and gapless playback in the benchmark: kept apart from
run_bench.py, which calls measure(), console_costs() and table().

- Quality at every rate the converter takes, on its own output
  (bench_rate_converter quality): SNR of a -6 dBFS tone at 1 and 10 kHz,
  flatness up to 0.8 of the lower Nyquist frequency and the gain at 0.9 of
  it, everything beside a tone up to 0.8 (images, aliases), a 23 kHz tone
  at 48 kHz, lengths and timing, against the targets.
- Beside sox: SNR of a -6 dBFS tone at 1 and 10 kHz from 48 and 32 kHz, after
  conversion to 16 bits, for the module's converter, sox's default
  resampler (`sox in.wav -b 16 out.wav rate 44100`) and linear
  interpolation, all fed the very same samples (the tone as libmad's fixed
  point; sox gets them as 32-bit float). The same fit measures all three.
- Cost on the console's instruction set, converter alone, at every rate,
  mono and stereo: the console-CPU harness feeding it 10 s of made-up
  frames, less the same run without it (console_costs).
- Cost on the host: instructions per audio second under callgrind for a 48 kHz
  128 kbit/s stereo file: libmad decoding it (decode and synthesis), the
  converter and linear interpolation on the decoded samples; and libmad and
  the converter on the main bench's 22.05 kHz mono file, whose pipeline
  figure includes the converter.
- Gapless: the samples each lame-made fixture decodes to once trimmed,
  beside mpg123's gapless count for the same file.
"""

import concurrent.futures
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
RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000]
# The converter's cost targets on the console's CPU, M instructions per audio
# second, by channels and rate.
COST_TARGETS = {2: {48000: 16, 32000: 16, 24000: 16, 22050: 16},
                1: {22050: 8, 16000: 8, 11025: 8, 8000: 8}}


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
    result = {"quality": [], "cost": {}, "gapless": [],
              "rates": [_json([program, "quality", str(rate)]) for rate in RATES]}
    log("rate converter: quality at every rate done")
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


def console_costs(run_harness, hash_harness, programs, log):
    """The converter alone on the console's CPU, M instructions per audio
    second, {rate: {channels: figure}}: `run_harness(mode, rate, channels)`
    counts one run of the console-CPU harness. And whether the blocks it
    plays are the host's, bit for bit, at every rate and channel count:
    `hash_harness(rate, channels)` runs it hashing them."""
    runs = [(rate, channels) for rate in RATES for channels in (1, 2)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        done = {(mode,) + run: pool.submit(run_harness, mode, *run)
                for run in runs for mode in ("converter", "source")}
        done.update({("hash",) + run: pool.submit(hash_harness, *run) for run in runs})
    costs, differ = {}, []
    program = os.path.join(programs, "bench_rate_converter")
    for rate in RATES:
        for channels in (1, 2):
            with_it = done[("converter", rate, channels)].result()
            without = done[("source", rate, channels)].result()
            seconds = with_it["samples"] / rate
            costs.setdefault(str(rate), {})[str(channels)] = round(
                (with_it["instructions"] - without["instructions"]) / seconds / 1e6, 2)
            host = _json([program, "made-up", str(rate), str(channels)])
            console = done[("hash", rate, channels)].result()
            if (host["hash"], host["blocks"]) != (console["hash"], console["blocks"]):
                differ.append(f"{rate} Hz x {channels}")
    log("rate converter: console CPU done")
    return costs, differ


def console_cost_table(costs, differ):
    L = ["#### The rate converter alone on the console's CPU, at every rate", ""]
    L.append("M instructions per second of audio: the console-CPU harness feeding the converter 10 s of "
             "made-up frames at the rate (1152 samples at 32 and 48 kHz, 576 below) as the player does, less "
             "the same run making the frames and dropping them. In brackets the targets.")
    L.append("")
    L.append("| channels | " + " | ".join(f"{r / 1000:g} kHz" for r in RATES) + " |")
    L.append("|---|" + "---:|" * len(RATES))
    missed = []
    for channels in (1, 2):
        cells = []
        for rate in RATES:
            value = costs[str(rate)][str(channels)]
            target = COST_TARGETS[channels].get(rate)
            cells.append(f"{value:.2f}" + (f" (<= {target})" if target else ""))
            if target and value > target:
                missed.append(f"{rate / 1000:g} kHz {'mono' if channels == 1 else 'stereo'}")
        L.append(f"| {'mono' if channels == 1 else 'stereo'} | " + " | ".join(cells) + " |")
    L.append("")
    L.append("Every target holds." if not missed else "Targets missed: " + ", ".join(missed) + ".")
    L.append("")
    L.append("The blocks the console build plays from the same frames (the image's code, hashed under "
             "qemu-mipsel) are the host build's, bit for bit, at every rate, mono and stereo: " +
             ("yes." if not differ else "NO, they differ at " + ", ".join(differ) + "."))
    L.append("")
    return L


def quality_holds(rates):
    """Whether every rate meets every quality target."""
    return bool(rates) and all(
        q["snr_1k_db"] >= 80 and (q["snr_10k_db"] is None or q["snr_10k_db"] >= 70) and q["flat_db"] <= 0.1
        and q["edge_db"] >= -3 and q["others_db"] <= -70
        and (q["fold_23k_db"] is None or q["fold_23k_db"] <= -60)
        and q["lengths_exact"] and abs(q["timing_after_60s_samples"]) < 0.01 for q in rates)


def quality_table(rates):
    L = ["Quality at every rate, measured on the converter's own output (bench_rate_converter quality): "
         "a -6 dBFS tone converted and rounded to 16 bits, the tone fitted in amplitude and phase over the "
         "middle of 1 s, everything else counted as noise. Pass band: the worst deviation of the gain for "
         "32 tones up to 0.8 of the lower Nyquist frequency, and the gain at 0.9 of it; images and aliases: "
         "the worst of everything beside the tone, to the input tone, for the same tones; 23 kHz: what is "
         "left of a 23 kHz tone at 48 kHz (folding to 21.1 kHz); lengths: 1, 575, 1152, 44101 and a "
         "minute's samples each give ceil(n x 44100 / rate); timing: the 1 kHz tone's phase in the last "
         "second of a minute, in output samples.", ""]
    L.append("| input | SNR 1 kHz | SNR 10 kHz | pass band to 0.8 | at 0.9 | images, aliases | 23 kHz | "
             "lengths | timing after 60 s |")
    L.append("|---|---:|---:|---:|---:|---:|---:|---|---:|")
    L.append("| target | >= 80 dB | >= 70 dB | +-0.1 dB | >= -3 dB | <= -70 dB | <= -60 dB | exact | 0 |")
    for q in rates:
        ten = f"{q['snr_10k_db']:.1f} dB" if q["snr_10k_db"] is not None else "-"
        fold = f"{q['fold_23k_db']:.1f} dB" if q["fold_23k_db"] is not None else "-"
        L.append(f"| {q['rate'] / 1000:g} kHz | {q['snr_1k_db']:.1f} dB | {ten} | {q['flat_db']:.3f} dB | "
                 f"{q['edge_db']:.2f} dB | {q['others_db']:.1f} dB | {fold} | "
                 f"{'exact' if q['lengths_exact'] else 'NOT EXACT'} | {q['timing_after_60s_samples']:.4f} |")
    L.append("")
    L.append("Every line holds at every rate." if quality_holds(rates) else
             "SOME LINE DOES NOT HOLD (see the table).")
    L.append("")
    return L


def table(data, fmt_m):
    L = ["### Sample-rate conversion", ""]
    if "rates" in data:
        L += quality_table(data["rates"])
    L.append("Beside sox and linear interpolation: SNR of a -6 dBFS tone after conversion to 16 bits (the "
             "tone fitted in amplitude and phase; everything else is noise), every converter fed the same "
             "samples. sox is its default `rate` (with its default dither to 16 bits).")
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
    L.append("The filters (tools/rate_filter_table.py, whose --check computes the lines above from the "
             "weights themselves): Kaiser-windowed sincs of 24 taps (8, 11.025, 12, 16 and 32 kHz), 30 "
             "(24 kHz, where a 10 kHz tone's image lies at 0.58 of the rate), 52 (22.05 kHz, a half-band "
             "filter keeping 10 kHz and taking its image at 12.05 kHz 70 dB down) and 38 (48 kHz, flat to "
             "17.64 kHz and 60 dB down at 23 kHz). The weights of every output phase are worked out when a "
             "stream starts (at most 221 of 441 phases x 24 taps, 21 KiB of the state record); each output "
             "is then one multiply-accumulate a tap and side into 64 bits, rounded once, mono is weighed "
             "once, and at 22.05 and 11.025 kHz every second or fourth output is an input, copied.")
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
