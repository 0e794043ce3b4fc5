#!/usr/bin/env bash
# Builds the demo memory card: demo/card/PSP/MUSIC/ with five short synthesized
# tunes (aurora .. ember, in alphabetical = play order), one text file and one
# subfolder with an upper-case .MP3, both of which the player must skip.
# Needs: sox, lame (Debian packages). Runs from any directory.
# Fixed parameters and no dither: a rerun with the same tool versions gives
# the same bytes.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MUSIC="$HERE/card/PSP/MUSIC"

for tool in sox lame awk; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "make_demo_card.sh: '$tool' not found (apt-get install -y sox lame)" >&2
        exit 1
    }
done

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

mkdir -p "$MUSIC/extras"

SOX=(sox -R -D)
FLOAT=(-r 44100 -b 32 -e floating-point)

# voice OUT.wav BPM INSTRUMENT VOLUME "NOTE:BEATS NOTE:BEATS ..." [SHAPE]
# INSTRUMENT is a sox synth type (sine, triangle, pluck, ...); NOTE is a
# note name such as C4, F#3, Bb4, or r for a rest. Each note gets a short
# attack and a release that fills most of its length, so notes never click.
# SHAPE is the sox fade type of the release: l (default) dies away like a
# bell, h or q hold the note longer for pads and drones.
voice() {
    local out="$1" bpm="$2" instr="$3" vol="$4" notes="$5" shape="${6:-l}"
    local args=() tok n b d rel first=1
    for tok in $notes; do
        n="${tok%%:*}"
        b="${tok#*:}"
        d="$(awk -v b="$b" -v t="$bpm" 'BEGIN { printf "%.6f", b * 60 / t }')"
        rel="$(awk -v d="$d" 'BEGIN { printf "%.6f", d * 0.85 }')"
        if [ "$first" -eq 0 ]; then args+=(:); fi
        first=0
        if [ "$n" = r ]; then
            args+=(synth "$d" sine 100 vol 0)
        else
            args+=(synth "$d" "$instr" "$n" fade "$shape" 0.008 "$d" "$rel" vol "$vol")
        fi
    done
    "${SOX[@]}" -n "${FLOAT[@]}" -c 1 "$out" "${args[@]}"
}

# pan IN.wav OUT.wav LEFT RIGHT: mono voice to stereo with fixed gains.
pan() {
    "${SOX[@]}" "$1" "${FLOAT[@]}" -c 2 "$2" remix "1v$3" "1v$4"
}

# finish OUT.mp3 CHANNELS KBPS TITLE TRACK VOICE.wav...: mix the stereo
# voices, add a little room, fade out, normalise to -3 dBFS, encode.
finish() {
    local out="$1" ch="$2" kbps="$3" title="$4" track="$5"
    shift 5
    local mix=() f
    for f in "$@"; do mix+=(-v 0.4 "$f"); done
    if [ "$#" -gt 1 ]; then
        "${SOX[@]}" -m "${mix[@]}" "${FLOAT[@]}" -c 2 "$TMP/mix.wav"
    else
        "${SOX[@]}" -v 0.4 "$1" "${FLOAT[@]}" -c 2 "$TMP/mix.wav"
    fi
    local len
    len="$(soxi -D "$TMP/mix.wav")"
    "${SOX[@]}" "$TMP/mix.wav" -r 44100 -b 16 -e signed-integer -c "$ch" "$TMP/final.wav" \
        pad 0 0.6 reverb 20 50 60 fade q 0.02 "$(awk -v l="$len" 'BEGIN { printf "%.6f", l + 0.6 }')" 1.5 \
        gain -n -3
    local mode=j
    [ "$ch" -eq 1 ] && mode=m
    lame --nohist --silent -b "$kbps" --cbr --resample 44.1 -m "$mode" \
        --tt "$title" --ta "VORNAX demo" --tl "Demo card" --ty 2024 --tn "$track" \
        "$TMP/final.wav" "$out"
}

# --- aurora: C major, 112 bpm, soft bells over a slow bass and a pad
voice "$TMP/a_mel.wav" 112 sine 0.6 "
E5:1 G5:0.5 E5:0.5 D5:1 C5:1  E5:1 G5:1 A5:2
G5:1 E5:0.5 D5:0.5 C5:1 D5:1  E5:1.5 D5:0.5 C5:2
A4:1 C5:1 E5:1 D5:1  C5:1 A4:1 G4:2
C5:1 E5:0.5 G5:0.5 C6:1 B5:1  G5:1 D5:1 C5:2"
voice "$TMP/a_bass.wav" 112 triangle 0.5 "
C3:2 C3:2 A2:2 A2:2 F2:2 F2:2 G2:2 G2:2
A2:2 A2:2 E2:2 E2:2 F2:2 G2:2 C3:4" q
voice "$TMP/a_pad.wav" 112 sine 0.18 "
E4:4 C4:4 A3:4 B3:4 C4:4 B3:4 A3:2 B3:2 G3:4" h
pan "$TMP/a_mel.wav" "$TMP/a1.wav" 0.8 0.5
pan "$TMP/a_bass.wav" "$TMP/a2.wav" 0.6 0.6
pan "$TMP/a_pad.wav" "$TMP/a3.wav" 0.4 0.7
finish "$MUSIC/aurora.mp3" 2 96 "Aurora" 1 "$TMP/a1.wav" "$TMP/a2.wav" "$TMP/a3.wav"

# --- bicycle: G major, 138 bpm, bouncy plucked tune with a walking bass
voice "$TMP/b_mel.wav" 138 pluck 0.7 "
G4:0.5 B4:0.5 D5:0.5 B4:0.5 G5:1 D5:1  E5:0.5 D5:0.5 C5:0.5 B4:0.5 A4:2
A4:0.5 C5:0.5 E5:0.5 C5:0.5 F#5:1 E5:1  D5:0.5 C5:0.5 B4:0.5 A4:0.5 G4:2
G4:0.5 B4:0.5 D5:0.5 G5:0.5 B5:1 A5:1  G5:0.5 F#5:0.5 E5:0.5 F#5:0.5 G5:1 D5:1
E5:0.5 C5:0.5 A4:0.5 C5:0.5 D5:1 F#4:1  G4:1 D5:0.5 B4:0.5 G4:2"
voice "$TMP/b_bass.wav" 138 pluck 0.8 "
G2:1 B2:1 D3:1 B2:1 C3:1 E3:1 D3:1 C3:1
A2:1 C3:1 D3:1 C3:1 D3:1 F#2:1 G2:1 D2:1
G2:1 B2:1 D3:1 G2:1 E2:1 G2:1 C3:1 B2:1
A2:1 C3:1 D3:1 D2:1 G2:1 D2:1 G2:2"
pan "$TMP/b_mel.wav" "$TMP/b1.wav" 0.55 0.85
pan "$TMP/b_bass.wav" "$TMP/b2.wav" 0.8 0.6
finish "$MUSIC/bicycle.mp3" 2 112 "Bicycle" 2 "$TMP/b1.wav" "$TMP/b2.wav"

# --- cascade: A minor, 108 bpm, falling plucked arpeggios, mono
voice "$TMP/c_arp.wav" 108 pluck 0.6 "
E5:0.5 C5:0.5 A4:0.5 E4:0.5  E5:0.5 C5:0.5 A4:0.5 E4:0.5
F5:0.5 C5:0.5 A4:0.5 F4:0.5  F5:0.5 C5:0.5 A4:0.5 F4:0.5
G5:0.5 D5:0.5 B4:0.5 G4:0.5  G5:0.5 D5:0.5 B4:0.5 G4:0.5
E5:0.5 C5:0.5 A4:0.5 E4:0.5  E5:0.5 B4:0.5 G#4:0.5 E4:0.5
A5:0.5 E5:0.5 C5:0.5 A4:0.5  G5:0.5 E5:0.5 C5:0.5 G4:0.5
F5:0.5 D5:0.5 A4:0.5 F4:0.5  E5:0.5 C5:0.5 A4:0.5 E4:0.5
D5:0.5 B4:0.5 G#4:0.5 E4:0.5  E5:0.5 B4:0.5 G#4:0.5 E4:0.5
A4:0.5 C5:0.5 E5:0.5 A5:0.5  A5:2"
voice "$TMP/c_bass.wav" 108 triangle 0.55 "
A2:4 F2:4 G2:4 E2:4 A2:2 C3:2 D3:2 A2:2 E2:4 A2:4" q
pan "$TMP/c_arp.wav" "$TMP/c1.wav" 0.7 0.7
pan "$TMP/c_bass.wav" "$TMP/c2.wav" 0.6 0.6
finish "$MUSIC/cascade.mp3" 1 96 "Cascade" 3 "$TMP/c1.wav" "$TMP/c2.wav"

# --- dunes: D minor (dorian), 104 bpm, unhurried triangle melody over a drone
voice "$TMP/d_mel.wav" 104 triangle 0.55 "
D5:1.5 E5:0.5 F5:1 A5:1  G5:1.5 F5:0.5 E5:2
F5:1 E5:1 D5:1 C5:1  D5:1 A4:1 B4:2
D5:1.5 E5:0.5 F5:1 G5:1  A5:1 C6:1 A5:2
G5:1 F5:0.5 E5:0.5 D5:1 C5:1  D5:4" q
voice "$TMP/d_drone.wav" 104 sine 0.35 "D3:4 D3:4 C3:4 G2:4 D3:4 F3:4 C3:4 D3:4" h
voice "$TMP/d_fifth.wav" 104 sine 0.2 "A3:4 A3:4 G3:4 D3:4 A3:4 C4:4 G3:4 A3:4" h
pan "$TMP/d_mel.wav" "$TMP/d1.wav" 0.65 0.75
pan "$TMP/d_drone.wav" "$TMP/d2.wav" 0.8 0.5
pan "$TMP/d_fifth.wav" "$TMP/d3.wav" 0.5 0.8
finish "$MUSIC/dunes.mp3" 2 96 "Dunes" 4 "$TMP/d1.wav" "$TMP/d2.wav" "$TMP/d3.wav"

# --- ember: F major waltz, 3/4 at 156 bpm, sine tune, plucked oom-pah-pah
voice "$TMP/e_mel.wav" 156 sine 0.55 "
C5:2 A4:1  F5:2 E5:1  D5:2 C5:1  A4:3
Bb4:2 D5:1  G5:2 F5:1  E5:2 D5:1  C5:3
C5:2 A4:1  F5:2 A5:1  G5:1 F5:1 E5:1  D5:3
Bb4:1 D5:1 G5:1  E5:2 C5:1  F5:3  F5:3"
voice "$TMP/e_bass.wav" 156 pluck 0.6 "
F2:1 A3:1 C4:1  F2:1 A3:1 C4:1  Bb2:1 D4:1 F4:1  F2:1 A3:1 C4:1
G2:1 Bb3:1 D4:1  C3:1 Bb3:1 E4:1  C3:1 Bb3:1 E4:1  F2:1 A3:1 C4:1
F2:1 A3:1 C4:1  D3:1 A3:1 D4:1  C3:1 G3:1 C4:1  G2:1 Bb3:1 D4:1
Bb2:1 D4:1 F4:1  C3:1 G3:1 E4:1  F2:1 A3:1 C4:1  F2:3"
pan "$TMP/e_mel.wav" "$TMP/e1.wav" 0.75 0.6
pan "$TMP/e_bass.wav" "$TMP/e2.wav" 0.6 0.75
finish "$MUSIC/ember.mp3" 2 96 "Ember" 5 "$TMP/e1.wav" "$TMP/e2.wav"

# --- extras/FANFARE.MP3: in a subfolder, so the player never plays it
voice "$TMP/f_mel.wav" 120 triangle 0.6 "
C5:0.5 C5:0.5 C5:0.5 G5:1.5 E5:1 C5:1 G5:1 C6:3"
voice "$TMP/f_bass.wav" 120 triangle 0.5 "C3:2 E3:2 G3:2 C3:3" q
pan "$TMP/f_mel.wav" "$TMP/f1.wav" 0.7 0.7
pan "$TMP/f_bass.wav" "$TMP/f2.wav" 0.7 0.7
finish "$MUSIC/extras/FANFARE.MP3" 1 96 "Fanfare" 6 "$TMP/f1.wav" "$TMP/f2.wav"

# A non-MP3 file, also skipped by the player.
printf 'Demo tunes for VORNAX, made by demo/make_demo_card.sh.\n' >"$MUSIC/notes.txt"

ls -lR "$HERE/card"
