#!/usr/bin/env python3
"""Writes src/playback/rate_filter_table.cpp: the rate converter's filter.

The filter is one low-pass prototype h(x), x in input samples for a rise in
rate (output samples for a fall): a sinc whose cut-off lies half-way between
0.4 and 0.5 of the lower sample rate, shaped by a Kaiser window of HALF_WIDTH
samples each side. Only x >= 0 is stored (h is even), PHASES values per
sample, in Q30, and zeros after the end as far as the farthest tap at
48 kHz and its neighbour reach (one sample more and one value).

    python3 tools/rate_filter_table.py > src/playback/rate_filter_table.cpp

Plain Python (math only), so the table is made the same way everywhere.
"""
import math

PHASES = 64          # table values per sample of distance
HALF_WIDTH = 22      # samples each side at a rise in rate
CUTOFF = 0.45        # cycles per sample of the lower rate
BETA = 7.0           # Kaiser window shape: about 70 dB stop band
ONE = 1 << 30        # Q30


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1e-20 * total:
        term *= (x / (2 * k)) ** 2
        total += term
        k += 1
    return total


def prototype(x):
    if x >= HALF_WIDTH:
        return 0.0
    sinc = 1.0 if x == 0 else math.sin(2 * math.pi * CUTOFF * x) / (2 * math.pi * CUTOFF * x)
    window = bessel_i0(BETA * math.sqrt(1 - (x / HALF_WIDTH) ** 2)) / bessel_i0(BETA)
    return 2 * CUTOFF * sinc * window


def main():
    count = PHASES * HALF_WIDTH + 1
    values = [prototype(i / PHASES) for i in range(count)]
    # Unity gain at zero frequency: the taps of phase 0 add up to one.
    gain = values[0] + 2 * sum(values[k * PHASES] for k in range(1, HALF_WIDTH))
    table = [round(v / gain * ONE) for v in values] + [0] * (PHASES + 1)
    # The converter interpolates in 32 bits: neighbours must differ by less than 2^25.
    assert max(abs(b - a) for a, b in zip(table, table[1:])) < 1 << 25
    print("// Made by tools/rate_filter_table.py; do not edit by hand.")
    print(f"// Kaiser-windowed sinc: cut-off {CUTOFF} of the lower rate, beta {BETA},")
    print(f"// {HALF_WIDTH} samples each side, {PHASES} values per sample, Q30.")
    print('#include "playback/rate_filter_table.h"')
    print()
    print("const int32_t RATE_FILTER[RATE_FILTER_SIZE] = {")
    for i in range(0, len(table), 8):
        print("    " + " ".join(f"{v}," for v in table[i:i + 8]))
    print("};")


if __name__ == "__main__":
    main()
