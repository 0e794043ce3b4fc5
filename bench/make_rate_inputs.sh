#!/usr/bin/env bash
# Makes the rate converter's benchmark input with sox and lame, into the
# folder given (the build tree):
#
#   music_48k_stereo_20s.mp3   20 s, 48 kHz stereo, 128 kbit/s CBR
#
# Plucked chords over pink noise and a slow sweep, different on each side,
# so the encoder and the converter see a full spectrum. sox -R, no dither:
# a rerun with the same tool versions gives the same bytes.
set -euo pipefail

out=${1:?usage: make_rate_inputs.sh OUTPUT_FOLDER}
mkdir -p "$out"
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "make_rate_inputs: $tool not found (apt-get install -y sox lame)" >&2; exit 1; }
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stamp="$out/.rate-inputs-$(sha1sum "$here/make_rate_inputs.sh" | cut -c1-12)"
[ -f "$stamp" ] && exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

side() {  # side NOTES... : 20 s of one channel
  local parts=() t=0
  for note in "$@"; do
    sox -R -D -r 48000 -c 1 -n -b 16 "$tmp/p$t.wav" synth 2.5 pluck "$note" vol 0.4
    parts+=("$tmp/p$t.wav")
    t=$((t + 1))
  done
  sox -R -D "${parts[@]}" "$tmp/chords.wav"
  sox -R -D -r 48000 -c 1 -n -b 16 "$tmp/bed.wav" synth 20 pinknoise vol 0.08 synth 20 sine mix 110-3520
  sox -R -D -m "$tmp/chords.wav" "$tmp/bed.wav" "$tmp/side$1.wav" gain -n -3
}
side A2 C3 E3 G3 D3 F3 A3 C4
mv "$tmp/sideA2.wav" "$tmp/left.wav"
side E3 G3 B3 D4 F3 A3 C4 E4
sox -R -D -M "$tmp/left.wav" "$tmp/sideE3.wav" "$tmp/music.wav"
lame --nohist --silent -b 128 --cbr -m j "$tmp/music.wav" "$out/music_48k_stereo_20s.mp3"
touch "$stamp"
