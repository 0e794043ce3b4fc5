#!/usr/bin/env bash
# Makes the benchmark's input files with sox and lame, into the folder given
# (the build tree: about 1.5 MB that need not be committed).
#
#   cbr_stereo_44k_60s.mp3  60 s, 44.1 kHz stereo, 128 kbit/s CBR  (the main file)
#   cbr_stereo_44k_60s_untagged.mp3
#                           the same music without lame's information frame
#                           (lame -t): nothing to trim, so the module plays
#                           every block the bare loop makes, bit for bit
#   vbr_stereo_44k_30s.mp3  30 s, 44.1 kHz joint stereo, lame -V 2
#   mono_22k_30s.mp3        30 s, 22.05 kHz mono (MPEG-2), 48 kbit/s
#   cbr_stereo_44k_2s.mp3   the first 2 s of the main file's music: the peers'
#                           start-up cost is taken out by comparing the two
#   sine_1k_full_44k_10s.mp3
#                           10 s of a full-scale 1 kHz sine, stereo, 128 kbit/s
#                           CBR: the arithmetic's distance from libmad's 64-bit
#                           one where it is largest, at full scale
#
# The music is synthesised: a chord of plucked strings that changes every
# half second over pink noise and a slow sweep, so the encoder sees a full
# spectrum and changing transients, as in real music, not a steady tone.
# sox -R and no dither: a rerun with the same tool versions gives the same bytes.
set -euo pipefail

out=${1:?usage: make_inputs.sh OUTPUT_FOLDER}
mkdir -p "$out"
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "make_inputs: $tool not found (apt-get install -y sox lame)" >&2; exit 1; }
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stamp="$out/.inputs-$(sha1sum "$here/make_inputs.sh" | cut -c1-12)"
[ -f "$stamp" ] && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# channel SECONDS RATE SHIFT OUT.wav: one channel of music; SHIFT picks other
# chords and another sweep, so the two sides of a stereo file differ.
channel() {
  local seconds=$1 rate=$2 shift=$3 wav=$4
  local notes=(A2 C3 E3 G3 D3 F3 A3 C4 E3 G3 B3 D4 F3 A3 C4 E4)
  local parts=() i=$shift t=0
  # One half-second chord after another, each a pluck on four notes.
  while [ "$t" -lt $((seconds * 2)) ]; do
    sox -R -D -n -r "$rate" -c 1 -b 16 "$tmp/chord$t.wav" synth 0.5 \
      pluck "${notes[$((i % 16))]}" pluck "${notes[$(((i + 3) % 16))]}" \
      pluck "${notes[$(((i + 5) % 16))]}" pluck "${notes[$(((i + 9) % 16))]}" remix - vol 0.6
    parts+=("$tmp/chord$t.wav")
    i=$((i + 7))
    t=$((t + 1))
  done
  sox -R -D "${parts[@]}" "$tmp/chords.wav"
  sox -R -D -n -r "$rate" -c 1 -b 16 "$tmp/bed.wav" \
    synth "$seconds" pinknoise vol 0.08 synth "$seconds" sine mix $((110 + shift * 20))-1760
  sox -R -D -m "$tmp/chords.wav" "$tmp/bed.wav" "$wav" gain -n -3
  rm -f "${parts[@]}" "$tmp/chords.wav" "$tmp/bed.wav"
}

# music SECONDS RATE CHANNELS OUT.wav
music() {
  channel "$1" "$2" 0 "$tmp/left.wav"
  if [ "$3" -eq 2 ]; then
    channel "$1" "$2" 5 "$tmp/right.wav"
    sox -R -D -M "$tmp/left.wav" "$tmp/right.wav" "$4"
  else
    mv "$tmp/left.wav" "$4"
  fi
}

lame_quiet=(lame --nohist --silent)

music 60 44100 2 "$tmp/main.wav"
"${lame_quiet[@]}" -b 128 --cbr -m j "$tmp/main.wav" "$out/cbr_stereo_44k_60s.mp3"
"${lame_quiet[@]}" -t -b 128 --cbr -m j "$tmp/main.wav" "$out/cbr_stereo_44k_60s_untagged.mp3"
sox -R -D "$tmp/main.wav" "$tmp/short.wav" trim 0 2
"${lame_quiet[@]}" -b 128 --cbr -m j "$tmp/short.wav" "$out/cbr_stereo_44k_2s.mp3"

music 30 44100 2 "$tmp/vbr.wav"
sox -R -D "$tmp/vbr.wav" "$tmp/vbr_shifted.wav" pitch 300
"${lame_quiet[@]}" -V 2 -m j "$tmp/vbr_shifted.wav" "$out/vbr_stereo_44k_30s.mp3"

music 30 22050 1 "$tmp/mono.wav"
"${lame_quiet[@]}" -b 48 --cbr -m m "$tmp/mono.wav" "$out/mono_22k_30s.mp3"

sox -R -D -n -r 44100 -c 2 -b 16 "$tmp/sine.wav" synth 10 sine 1000 vol 1.0
"${lame_quiet[@]}" -b 128 --cbr -m j "$tmp/sine.wav" "$out/sine_1k_full_44k_10s.mp3"

touch "$stamp"
