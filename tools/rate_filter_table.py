#!/usr/bin/env python3
"""Writes src/playback/rate_filter_table.cpp: the rate converter's filters,
and checks what they give at every rate.

    python3 tools/rate_filter_table.py > src/playback/rate_filter_table.cpp
    python3 tools/rate_filter_table.py --check      # quality at every rate

Each filter is a low-pass prototype h(x), a Kaiser-windowed sinc stored for
x >= 0 (h is even) at a number of values per unit of x, in Q30, followed by
zeros as far as the cubic interpolation reads:

- RISE, for the rates below 44.1 kHz but 22.05 and 24 kHz; x in input
  samples. Cut-off at half the input rate, so h is zero at every other
  whole sample and an output at an input's time is that input. Flat to 0.4
  of the input rate, at least 70 dB down from 0.6 on.
- RISE_24K, for 24 kHz: the same, longer, as a 10 kHz tone's image
  (14 kHz, 0.583 of the rate) must be 70 dB down too.
- HALF, for 22.05 kHz: the same kind, sharper: a 10 kHz tone (0.4535 of the
  rate) is kept and its image at 12.05 kHz (0.5465) is 70 dB down. Only
  its values half-way between samples are used: every second output is an
  input sample.
- FALL, for 48 kHz; x in output samples. Flat to 17.64 kHz, less than 3 dB
  down at 19.85, 60 dB down at 23 kHz (which folds to 21.1 kHz), 70 dB
  from 30.36 kHz on (the images of tones up to 17.64 kHz).

The converter works out, when a stream starts, the Q30 weights of every
output phase from these tables by cubic interpolation in integers:
`bank()` below does the very same arithmetic, and --check measures those
weights (each phase's response to a tone; the phases' mean is the tone
kept, their spread everything else the output holds). Plain Python (math
only), so the tables are made the same way everywhere.
"""
import cmath
import math
import sys

ONE = 1 << 30      # Q30 table values and weights
OUTPUT_RATE = 44100

# name: (taps, cut-off in cycles per unit of x, Kaiser beta, table values per
# unit of x). A table read only at whole or half values of x (2:1) needs
# no more; the others are read by cubic interpolation, 16 values a unit
# keeping its error below 2^-17 (--check measures what it gives).
FILTERS = {
    "RISE": (24, 0.5, 7.5, 16),
    "RISE_24K": (30, 0.5, 7.5, 16),
    "HALF": (52, 0.5, 7.5, 2),
    "FALL": (38, 0.464, 6.25, 16),
}
RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000]


def filter_for(rate):
    return {22050: "HALF", 24000: "RISE_24K", 48000: "FALL"}.get(rate, "RISE")


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1e-20 * total:
        term *= (x / (2 * k)) ** 2
        total += term
        k += 1
    return total


def prototype(x, half, cutoff, beta):
    if abs(x) >= half:
        return 0.0
    arg = 2 * math.pi * cutoff * x
    sinc = 1.0 if x == 0 else math.sin(arg) / arg
    window = bessel_i0(beta * math.sqrt(1 - (x / half) ** 2)) / bessel_i0(beta)
    return 2 * cutoff * sinc * window


def table(name, filters=FILTERS):
    taps, cutoff, beta, per_unit = filters[name]
    count = per_unit * taps // 2
    # x counts output samples at a fall in rate: the taps, one input sample
    # apart, are that much closer, and the window ends where they do.
    spacing = OUTPUT_RATE / 48000 if name == "FALL" else 1
    half = taps / 2 * spacing
    # Scaled so that the values one input sample apart add up to one.
    scale = sum(prototype(k * spacing, half, cutoff, beta) for k in range(-taps, taps + 1))
    return [round(prototype(i / per_unit, half, cutoff, beta) / scale * ONE) for i in range(count)] + [0] * 3


# --- The converter's arithmetic, as rate_converter.cpp does it -------------

def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def cubic(values, index, t):
    """Newton's form through index-1..index+2 at index + t / 2^16."""
    below = values[abs(index - 1)]  # h is even: index -1 is index 1
    y0, y1, y2 = values[index], values[index + 1], values[index + 2]
    d1 = y1 - y0
    d2 = (y1 - y0) - (y0 - below)
    d3 = (y2 - y1) - 2 * (y1 - y0) + (y0 - below)
    a = t * (t - 65536)                       # t (t - 1), Q32
    b = trunc_div((a >> 16) * (t + 65536), 6)  # (t + 1) t (t - 1) / 6, Q32
    assert abs(a) < 1 << 31 and abs((a >> 16) * (t + 65536)) < 1 << 31
    for d in (d1, d2, d3):
        assert abs(d) < 1 << 31
    return y0 + ((t * d1) >> 16) + ((a * d2) >> 33) + ((b * d3) >> 32)


def geometry(rate):
    g = math.gcd(rate, OUTPUT_RATE)
    count, step = OUTPUT_RATE // g, rate // g
    # Table units per 1/count of an input sample are PHASES / denominator.
    denominator = count if rate < OUTPUT_RATE else step
    return count, step, denominator


def bank(rate, values, taps, per_unit):
    """Q30 weights of every phase, in window order (oldest input first)."""
    count, _, denominator = geometry(rate)
    rows = []
    for p in range(count):
        row = []
        for i in range(taps):
            n = abs((count * (i - (taps // 2 - 1)) - p) * per_unit)
            index, rest = divmod(n, denominator)
            t = (rest * 65536 + denominator // 2) // denominator
            row.append(cubic(values, index, t))
        # The sum of a window times these weights stays within 64 bits
        # whatever the samples: below 2^31 x 2^30 x 2^2.
        assert sum(abs(w) for w in row) < 4 * ONE
        rows.append(row)
    return rows


# --- Measures -------------------------------------------------------------

def responses(rate, rows, taps, nyquist_filter, frequency):
    """Each phase's response to a tone of `frequency`, against its timing."""
    count = len(rows)
    w = 2 * math.pi * frequency / rate
    rot = [cmath.exp(1j * w * (i - (taps // 2 - 1))) for i in range(taps)]
    out = []
    for p, row in enumerate(rows):
        if p == 0 and nyquist_filter:
            out.append(1.0)
            continue
        s = sum(row[i] * rot[i] for i in range(taps)) / ONE
        out.append(s * cmath.exp(-1j * w * p / count))
    return out


def tone(rate, rows, taps, nyquist_filter, frequency, amplitude=0.5):
    """(gain dB, everything else dB to the input tone, SNR dB with the
    16-bit rounding) of a tone."""
    r = responses(rate, rows, taps, nyquist_filter, frequency)
    mean = sum(r) / len(r)
    spread = sum(abs(v - mean) ** 2 for v in r) / len(r)
    rounding = (1 / 32768) ** 2 / 12 / (amplitude ** 2 / 2)
    gain = abs(mean) ** 2
    return (10 * math.log10(gain), 10 * math.log10(max(spread, 1e-30)),
            10 * math.log10(gain / (spread + rounding)), 10 * math.log10(gain + spread))


def check(rate, filters=FILTERS, verbose=True):
    name = filter_for(rate)
    taps, _, _, per_unit = filters[name]
    rows = bank(rate, table(name, filters), taps, per_unit)
    nyquist_filter = name != "FALL"
    lower = min(rate, OUTPUT_RATE) / 2
    f = lambda hz: tone(rate, rows, taps, nyquist_filter, hz)  # noqa: E731
    grid = [0.8 * lower * k / 16 for k in range(1, 17)]
    flat = max(abs(f(hz)[0]) for hz in grid[::2] + [0.8 * lower])
    edge = f(0.9 * lower)[0]
    other = max(f(hz)[1] for hz in grid)
    snr1 = f(1000)[2]
    snr10 = f(10000)[2] if 10000 < rate / 2 else None
    fold = f(23000)[3] if rate == 48000 else None
    ok = (flat <= 0.1 and edge >= -3 and other <= -70 and snr1 >= 80 and (snr10 is None or snr10 >= 70)
          and (fold is None or fold <= -60))
    if verbose:
        print(f"{rate:6d} {name} {taps:2d} taps {len(rows):3d} phases: flat {flat:.3f} dB, 0.9 Nyquist {edge:.2f} dB, "
              f"others {other:.1f} dB, SNR 1k {snr1:.1f} dB" + (f", 10k {snr10:.1f} dB" if snr10 else "") +
              (f", 23k {fold:.1f} dB" if fold else "") + ("" if ok else "  FAILS"))
    return ok


def write_table():
    print("// Made by tools/rate_filter_table.py; do not edit by hand.")
    print("// Kaiser-windowed sincs h(x), x >= 0, Q30, then zeros as far as the")
    print("// cubic interpolation reads.")
    print('#include "playback/rate_filter_table.h"')
    print()
    print("namespace {")
    for name, (taps, cutoff, beta, per_unit) in FILTERS.items():
        values = table(name)
        print()
        print(f"// {taps} taps, cut-off {cutoff} cycles per unit of x, beta {beta}, {per_unit} values a unit.")
        print(f"const int32_t {name.lower()}[{len(values)}] = {{")
        for i in range(0, len(values), 8):
            print("    " + " ".join(f"{v}," for v in values[i:i + 8]))
        print("};")
    print()
    print("}  // namespace")
    print()
    for name, (taps, _, _, per_unit) in FILTERS.items():
        print(f"static_assert(RATE_FILTER_{name}_TAPS == {taps});")
    print()
    print("const RateFilter RATE_FILTERS[RATE_FILTER_COUNT] = {")
    for rate in RATES:
        name = filter_for(rate)
        taps, _, _, per_unit = FILTERS[name]
        print(f"    {{{rate}, RATE_FILTER_{name}_TAPS, {per_unit}, {'false' if name == 'FALL' else 'true'}, "
              f"{name.lower()}}},")
    print("};")


def main():
    if sys.argv[1:] == ["--check"]:
        ok = all([check(rate) for rate in RATES])
        sys.exit(0 if ok else 1)
    write_table()


if __name__ == "__main__":
    main()
