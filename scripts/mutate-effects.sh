#!/usr/bin/env bash
# Proof that the command tables bite: makes one small change at a time to the commands' code
# (music/effects.cpp, music/sequencer.cpp) and to the sound's output path (music/sb_mix.cpp,
# music/gus_out.cpp), builds, runs the player's tests and says whether they caught it. Works on
# a scratch copy of the tree, never on the tree itself.
#
#   scripts/mutate-effects.sh [--keep DIR] [--only TEXT] [-j N]
#
#   --keep DIR   build in DIR and leave it there (a second run reuses its build: much faster)
#   --only TEXT  only the changes whose command or description contains TEXT
#   -j N         build jobs (default 6)
#
# Each change is an exact text replacement that must match once. It prints one line a change,
# "caught" or "MISSED", and a summary; the exit status is 0 only when every change was caught
# and every change still applies to the code. Too slow for the default test command (a build a
# change): run it after changing the commands or their tables.
set -euo pipefail

name=mutate-effects help_end=16
. "$(dirname "$0")/mutate-common.sh"

build="$scratch/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_BENCH=OFF >"$scratch/configure.log" 2>&1 ||
    { echo "mutate-effects: configure failed, see $scratch/configure.log" >&2; exit 2; }
fi
echo "mutate-effects: building the unchanged tree in $scratch" >&2
cmake --build "$build" --target qp_tests -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { echo "mutate-effects: the unchanged tree does not build, see $scratch/build.log" >&2; exit 2; }
tests='EffectTable.*:Player.*:SbLevel.*:GusRamps.*:GusVoices.*:SampleLoop.*:TonePortamento.*:Mix.*'
"$build/tests/qp_tests" --gtest_filter="$tests" >"$scratch/test.log" 2>&1 ||
  { echo "mutate-effects: the unchanged tree fails its tests, see $scratch/test.log" >&2; exit 2; }

exec python3 - "$src" "$build" "$jobs" "$tests" "$only" <<'PY'
import os, signal, subprocess, sys, time

# An interrupted run still puts the changed file back.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))

src, build, jobs, tests, only = sys.argv[1:]

E, S = "music/effects.cpp", "music/sequencer.cpp"
G, M = "music/gus_out.cpp", "music/sb_mix.cpp"
# (command, file, what the change does, text, replacement)
changes = [
    ("A", E, "speed 0 is taken", "if (info) song.speed = info;", "song.speed = info;"),
    ("A", E, "the speed is one more", "if (info) song.speed = info;", "if (info) song.speed = info + 1;"),
    ("B", E, "the jump goes one order further", "song.order_position = static_cast<int>(info) - 1;",
     "song.order_position = static_cast<int>(info);"),
    ("B", E, "no jump marker", "song.row = kRowJump;\n", "\n"),
    ("B", E, "B leaves an earlier C's break", "song.row = kRowJump;\n            song.break_flag = false;", "song.row = kRowJump;"),
    ("C", E, "the row is read as hex", "song.row = static_cast<uint8_t>(10 * (info >> 4)", "song.row = static_cast<uint8_t>(16 * (info >> 4)"),
    ("C", E, "the break row is one later", "+ (info & 15) - 1);", "+ (info & 15));"),
    ("C", E, "no break flag", "song.break_flag = true;", "song.break_flag = false;"),
    ("D", E, "a normal slide acts at the row", "if (fine_setup(v, info)) volume_slide(v, info);",
     "fine_setup(v, info);\n            volume_slide(v, info);"),
    ("D", E, "F0h is a fine slide", "if (info == 0x0F || info == 0xF0) return false;", "if (info == 0x0F) return false;"),
    ("D", E, "the fine fraction without its +1", "((amount % speed) * 256) / speed + 1", "((amount % speed) * 256) / speed"),
    ("D", E, "the fine slide never carries", "return v.fine_whole + (v.fine_accumulator < before ? 1 : 0);", "return v.fine_whole;"),
    ("D", E, "0Fh is not a normal slide down", "if (info <= 0x0F) v.volume", "if (info < 0x0F) v.volume"),
    ("D", E, "Dx0 slides one more", "else if (y == 0) v.volume = clamp_volume(v.volume + x);",
     "else if (y == 0) v.volume = clamp_volume(v.volume + x + 1);"),
    ("D", E, "the volume tops out at 63", "v > 64 ? 64 : v", "v > 63 ? 63 : v"),
    ("D", S, "D has no memory", "case effect('D'): case effect('E'):", "case effect('E'):"),
    ("E", E, "E and F act at the first pass", "void slide(Voice& v, uint8_t info, int direction) {\n    if (first_pass()) return;",
     "void slide(Voice& v, uint8_t info, int direction) {"),
    ("E", E, "the slide is 2 x info", "if (info < 0xE0) amount = 4 * info;", "if (info < 0xE0) amount = 2 * info;"),
    ("E", E, "extra fine is 4 x", "amount = info & 15;", "amount = 4 * (info & 15);"),
    ("E", E, "fine is 1 x", "amount = 4 * (info & 15);", "amount = info & 15;"),
    ("E", E, "extra fine at every pass", "else if (info < 0xF0) {\n        if (!last_pass()) return;", "else if (info < 0xF0) {"),
    ("E", E, "the frequency is not set", "v.period = clamp_period(v.period + direction * amount);\n    set_frequency(v, v.period);",
     "v.period = clamp_period(v.period + direction * amount);"),
    ("E", E, "periods stop at 2", "p < 1 ? 1 : p > 65535", "p < 2 ? 2 : p > 65535"),
    ("E", S, "E has no memory", "case effect('E'): case effect('F'): case effect('G'):", "case effect('F'): case effect('G'):"),
    ("F", E, "F slides down", "case effect('F'): slide(v, info, -1); break;", "case effect('F'): slide(v, info, +1); break;"),
    ("F", "music/sequencer.h", "F keeps its own memory", "return command == s3m::effect('F') ? s3m::effect('E') - 1u : command - 1u;",
     "return command - 1u;"),
    ("G", E, "G acts at the first pass", "if (first_pass() || v.period == v.target) return;", "if (v.period == v.target) return;"),
    ("G", E, "the portamento is 2 x info", "const int32_t amount = 4 * info;", "const int32_t amount = 2 * info;"),
    ("G", E, "the portamento goes past the target", "if (p < v.target) p = p + amount > v.target ? v.target : p + amount;",
     "if (p < v.target) p = p + amount;"),
    ("G", S, "G restarts the sample", "if (command == s3m::effect('G') && v.period > 1) v.events |= kPortamento;\n            else v.position = 0;",
     "v.position = 0;"),
    ("G", S, "G jumps to its note", "} else if (command == s3m::effect('G')) {\n        if (v.period > 1) {",
     "} else if (command == s3m::effect('G')) {\n        if (false) {"),
    ("G", S, "G has no memory", "case effect('F'): case effect('G'): case effect('I'):", "case effect('F'): case effect('I'):"),
    ("H", E, "the vibrato depth's shift is 5", "case effect('H'): vibrato(v, info, 4); break;", "case effect('H'): vibrato(v, info, 5); break;"),
    ("H", E, "the vibrato position moves one more", "v.vibrato_position = static_cast<uint8_t>((v.vibrato_position + (info >> 4)) & 63);",
     "v.vibrato_position = static_cast<uint8_t>((v.vibrato_position + (info >> 4) + 1) & 63);"),
    ("H", E, "the vibrato goes the other way", "set_frequency(v, clamp_period(v.period + ((w * (info & 15)) >> shift)));",
     "set_frequency(v, clamp_period(v.period - ((w * (info & 15)) >> shift)));"),
    ("H", E, "the vibrato moves the stored period", "set_frequency(v, clamp_period(v.period + ((w * (info & 15)) >> shift)));",
     "v.period = clamp_period(v.period + ((w * (info & 15)) >> shift));\n    set_frequency(v, v.period);"),
    ("H", S, "H has no memory", "case effect('H'): case effect('R'): case effect('U'):", "case effect('R'): case effect('U'):"),
    ("H", S, "the speed nibble is not kept", "else if ((info >> 4) == 0) info = static_cast<uint8_t>((v.memory[slot] & 0xF0) | info);", ""),
    ("I", E, "tremor off", "case effect('I'): tremor(v); break;", "case effect('I'): break;"),
    ("I", E, "one more off pass", "if (v.tremor_off < y) {", "if (v.tremor_off <= y) {"),
    ("I", E, "back at the start of the sample", "v.position = v.tremor_position;", "v.position = 0;"),
    ("I", E, "one more on pass", "if (v.tremor_on < x) {", "if (v.tremor_on <= x) {"),
    ("I", S, "I has no memory", "case effect('G'): case effect('I'): case effect('J'):", "case effect('G'): case effect('J'):"),
    ("J", E, "the row keeps the phase", "case effect('J'): v.arpeggio_phase = 0; break;", "case effect('J'): break;"),
    ("J", E, "the nibbles swapped", "v.arpeggio_phase == 0 ? info >> 4 : v.arpeggio_phase == 1 ? info & 15 : 0",
     "v.arpeggio_phase == 0 ? info & 15 : v.arpeggio_phase == 1 ? info >> 4 : 0"),
    ("J", E, "no carry into the octave", "o += s / 12;\n", "\n"),
    ("J", S, "J has no memory", "case effect('I'): case effect('J'):\n", "case effect('I'):\n"),
    ("K", E, "K reads G's memory", "vibrato(v, v.memory[memory_slot(effect('H'))], 4);", "vibrato(v, v.memory[memory_slot(effect('G'))], 4);"),
    ("K", E, "K without its slide", "vibrato(v, v.memory[memory_slot(effect('H'))], 4);\n            volume_slide(v, info);",
     "vibrato(v, v.memory[memory_slot(effect('H'))], 4);"),
    ("K", S, "K has no memory", "case effect('K'): case effect('L'): case effect('Q'):", "case effect('L'): case effect('Q'):"),
    ("L", E, "L reads H's memory", "portamento(v, v.memory[memory_slot(effect('G'))]);", "portamento(v, v.memory[memory_slot(effect('H'))]);"),
    ("L", E, "L without its slide", "portamento(v, v.memory[memory_slot(effect('G'))]);\n            volume_slide(v, info);",
     "portamento(v, v.memory[memory_slot(effect('G'))]);"),
    ("L", S, "L has no memory", "case effect('K'): case effect('L'):", "case effect('K'):"),
    ("M", E, "M slides the volume", "case effect('D'): volume_slide(v, info); break;",
     "case effect('D'): case effect('M'): volume_slide(v, info); break;"),
    ("N", E, "N slides the pitch", "case effect('E'): slide(v, info, +1); break;", "case effect('E'): case effect('N'): slide(v, info, +1); break;"),
    ("O", E, "the offset is info x 255", "v.position = static_cast<int32_t>(info) * 256;", "v.position = static_cast<int32_t>(info) * 255;"),
    ("O", E, "no position-set mark", "v.position = static_cast<int32_t>(info) * 256;\n            v.events |= kPositionSet;",
     "v.position = static_cast<int32_t>(info) * 256;"),
    ("O", S, "O has a memory", "case effect('K'): case effect('L'): case effect('Q'):", "case effect('K'): case effect('L'): case effect('Q'): case effect('O'):"),
    ("P", E, "P slides the pitch", "case effect('F'): slide(v, info, -1); break;", "case effect('F'): case effect('P'): slide(v, info, -1); break;"),
    ("Q", E, "a counter of 1 is not set", "if (x) v.retrigger = x;", "if (x > 1) v.retrigger = x;"),
    ("Q", E, "Qx0 is a retrigger", "if (x) v.retrigger = x;\n            else v.effect = 0;", "v.retrigger = x ? x : 1;"),
    ("Q", E, "a silent voice is retriggered", "if (--v.retrigger != 0 || v.position == -1) return;", "if (--v.retrigger != 0) return;"),
    ("Q", E, "the counter set one more", "v.retrigger = v.info & 15;", "v.retrigger = (v.info & 15) + 1;"),
    ("Q", E, "x = 5 takes 15", "{0, -1, -2, -4, -8, -16, 0,", "{0, -1, -2, -4, -8, -15, 0,"),
    ("Q", E, "x = 14 takes three quarters", "else if (x == 14) vol = 3 * vol / 2;", "else if (x == 14) vol = 3 * vol / 4;"),
    ("Q", E, "x = 6 takes a half", "if (x == 6) vol = 2 * vol / 3;", "if (x == 6) vol = vol / 2;"),
    ("Q", S, "Q has no memory", "case effect('L'): case effect('Q'):", "case effect('L'):"),
    ("R", E, "the tremolo depth's shift is 5", "v.volume = clamp_volume(v.base_volume + ((w * (info & 15)) >> 6));",
     "v.volume = clamp_volume(v.base_volume + ((w * (info & 15)) >> 5));"),
    ("R", E, "the tremolo works around the volume", "v.volume = clamp_volume(v.base_volume + ((w * (info & 15)) >> 6));",
     "v.volume = clamp_volume(v.volume + ((w * (info & 15)) >> 6));"),
    ("R", E, "the tremolo position moves one more", "v.tremolo_position = static_cast<uint8_t>((v.tremolo_position + (info >> 4)) & 63);",
     "v.tremolo_position = static_cast<uint8_t>((v.tremolo_position + (info >> 4) + 1) & 63);"),
    ("R", S, "R has no memory", "case effect('H'): case effect('R'): case effect('U'):", "case effect('H'): case effect('U'):"),
    ("S0", E, "S0x pans", "case 8:\n", "case 0: case 8:\n"),
    ("S1", E, "S1x ignored", "case 1: v.glissando = x & 1; break;", "case 1: break;"),
    ("S1", E, "the glissando rule skipped", "if (!v.glissando) {", "if (true) {"),
    ("S1", S, "no glissando step at the row", "if (v.glissando) glissando_step(v);", ""),
    ("S2", E, "S2x ignored", "case 2: v.c2spd = kFinetune[x]; break;", "case 2: break;"),
    ("S2", E, "the finetune table's first entry", "{7895, 7941,", "{7896, 7941,"),
    ("S3", E, "S3x keeps the position", "if (!(x & 4)) v.vibrato_position = 0;", ""),
    ("S3", E, "S3x takes one bit of waveform", "v.vibrato_waveform = x & 3;", "v.vibrato_waveform = x & 1;"),
    ("S3", E, "the square wave's low half is -127", "(position & 63) < 32 ? 127 : 0", "(position & 63) < 32 ? 127 : -127"),
    ("S3", E, "the ramp rises by 2", "-128 + 4 * (position & 63)", "-128 + 2 * (position & 63)"),
    ("S3", E, "the random wave is the sine", "default: return kRandom[position & 63];", "default: return kSine[position & 63];"),
    ("S4", E, "S4x keeps the position", "if (!(x & 4)) v.tremolo_position = 0;", ""),
    ("S4", E, "S4x sets no waveform", "v.tremolo_waveform = x & 3;", "v.tremolo_waveform = 0;"),
    ("S5", E, "S5x pans", "case 8:\n", "case 5: case 8:\n"),
    ("S6", E, "S6x pans", "case 8:\n", "case 6: case 8:\n"),
    ("S7", E, "S7x pans", "case 8:\n", "case 7: case 8:\n"),
    ("S8", E, "S8x pans in mono", "if (song.output_mode != 0) v.pan = x;", "v.pan = x;"),
    ("S8", E, "S8x pans the other way", "if (song.output_mode != 0) v.pan = x;", "if (song.output_mode != 0) v.pan = 15 - x;"),
    ("S9", E, "S9x pans", "case 8:\n", "case 9: case 8:\n"),
    ("SA", E, "SAx pans", "case 8:\n", "case 0xA: case 8:\n"),
    ("SB", E, "SB0 marks the next row", "song.loop_start_row = song.row;", "song.loop_start_row = song.row + 1;"),
    ("SB", E, "the loop plays once more", "song.loop_counter = static_cast<int8_t>(x - 1);", "song.loop_counter = static_cast<int8_t>(x);"),
    ("SB", E, "the jump back lands a row late", "song.row = static_cast<uint8_t>(song.loop_start_row - 1);",
     "song.row = static_cast<uint8_t>(song.loop_start_row);"),
    ("SB", E, "the loop counts every SBx of a row", "if (song.loop_row_seen == song.rows_read) return;", ""),
    ("SB", E, "SBx ignored", "case 0xB: pattern_loop(x); break;", "case 0xB: break;"),
    ("SC", E, "the cut a pass late", "if (--v.counter == 0) v.position = -1;", "if (--v.counter == 0xFF) v.position = -1;"),
    ("SC", E, "the cut counter one less", "case 0xC: v.counter = x; break;", "case 0xC: v.counter = x - 1; break;"),
    ("SD", E, "the delay a pass late", "if (--v.counter == 0) install_delayed_note(index);", "if (--v.counter == 0xFF) install_delayed_note(index);"),
    ("SD", S, "no note delay", "const bool note_delay = command == s3m::effect('S') && (info >> 4) == 0xD;", "const bool note_delay = false;"),
    ("SE", E, "one repeat more", "case 0xE: song.pattern_delay = x; break;", "case 0xE: song.pattern_delay = x + 1; break;"),
    ("SE", S, "the delayed row moves on", "--song.row;\n        --song.pattern_delay;", "--song.pattern_delay;"),
    ("SF", E, "SFx pans", "case 8:\n", "case 0xF: case 8:\n"),
    ("T", E, "the tick is a third longer", "song.samples_per_tick = (uint32_t{song.mixing_rate} * 5) / (uint32_t{song.tempo} * 2);",
     "song.samples_per_tick = (uint32_t{song.mixing_rate} * 5) / (uint32_t{song.tempo} * 3);"),
    ("T", E, "the tempo one more", "song.tempo = info;", "song.tempo = info + 1;"),
    ("U", E, "U is H", "case effect('U'): vibrato(v, info, 6); break;", "case effect('U'): vibrato(v, info, 4); break;"),
    ("U", E, "the fine vibrato's shift is 7", "case effect('U'): vibrato(v, info, 6); break;", "case effect('U'): vibrato(v, info, 7); break;"),
    ("U", S, "U has no memory", "case effect('H'): case effect('R'): case effect('U'):", "case effect('H'): case effect('R'):"),
    ("V", E, "V ignored", "case effect('V'): song.global_volume = info > 64 ? 64 : info; break;", "case effect('V'): break;"),
    ("V", E, "V tops out at 63", "case effect('V'): song.global_volume = info > 64 ? 64 : info; break;",
     "case effect('V'): song.global_volume = info > 63 ? 63 : info; break;"),
    ("V", S, "the output table is not rebuilt", "        build_output_table();\n        song.table_volume = song.global_volume;",
     "        song.table_volume = song.global_volume;"),
    ("W", E, "W is a vibrato", "case effect('H'): vibrato(v, info, 4); break;", "case effect('H'): case effect('W'): vibrato(v, info, 4); break;"),
    ("X", E, "X's pan off by one", "int pan = (info >> 3) - 1;", "int pan = info >> 3;"),
    ("X", E, "XA4 pans", "if (song.output_mode != 0 && info != 0xA4) {", "if (song.output_mode != 0) {"),
    ("X", E, "X pans in mono", "if (song.output_mode != 0 && info != 0xA4) {", "if (info != 0xA4) {"),
    ("Y", E, "Y is a tremor", "case effect('I'): tremor(v); break;", "case effect('I'): case effect('Y'): tremor(v); break;"),
    ("Z", E, "Z is a tremolo", "case effect('R'): {", "case effect('Z'): case effect('R'): {"),
    ("rows", S, "the command stays from the row before", "    v.effect = 0;\n    bool skip_to_command", "    bool skip_to_command"),
    ("rows", S, "no memory is kept", "    v.memory[slot] = info;\n    return info;", "    return info;"),
    # The sound's output path: the mixer's level, the UltraSound's ramps, how a sample's loop and
    # a portamento note reach the cards.
    ("out", G, "no ramp at a note's end", "for (int k = from > 64 ? 64 : from; k >= 0; --k)", "for (int k = 0; k >= 0; --k)"),
    ("out", G, "no ramp at a note's start", "for (unsigned k = 0; k < v.volume && k <= 64; ++k)", "for (unsigned k = 0; k < 0; ++k)"),
    ("out", M, "stereo 3.3 dB too loud", "a = (a * 11) >> 3;", "a = (a * 16) >> 3;"),
    ("out", M, "the duplicates counted once", "== 0x40 ? 2 : 0;", "== 0x40 ? 1 : 0;"),
    ("out", M, "the output ramp one wider", "hi = lo + w;", "hi = lo + w + 1;"),
    ("out", S, "a loop begin past its end cuts at the loop end", "if (v.loop && begin >= end) v.loop = 0;\n", "\n"),
    ("out", S, "the duplicate moves at a portamento note", "(v.events & kNoteStarted) && !(v.events & kPortamento);",
     "(v.events & kNoteStarted);"),
    ("out", G, "a loop from the first byte ends at the last", "if ((v.loop & 1) && !begin && v.sample_end) end = v.sample + v.sample_end;",
     ""),
]
# A change to a .cpp file of the program library needs that library and the test program's link
# alone: the full build would also rebuild qpmake and the sample issue it builds, for nothing.
link = subprocess.run(["ninja", "-C", build, "-t", "commands", "tests/qp_tests"], capture_output=True, text=True,
                      check=True).stdout.splitlines()[-1]
link = link.removeprefix(": && ").split(" && cd ")[0]


def rebuild(path):
    if not path.endswith(".cpp"):
        return subprocess.run(["cmake", "--build", build, "--target", "qp_tests", "-j", jobs],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if subprocess.run(["ninja", "-C", build, "libqp_program.a"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return False
    return subprocess.run(link, shell=True, cwd=build, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


picked = [c for c in changes if not only or only in c[0] or only in c[2]]
caught = missed = broken = 0
results = []
start = time.time()
for command, path, what, text, replacement in picked:
    full = f"{src}/{path}"
    original = open(full).read()
    if original.count(text) != 1:
        broken += 1
        line = f"NOT FOUND  {command:4} {what}  ({path}: the text is there {original.count(text)} times)"
        print(line, flush=True)
        results.append(line)
        continue
    try:
        open(f"{src}/../changing", "w").write(path)
        open(full, "w").write(original.replace(text, replacement))
        built = rebuild(path)
        if not built:
            verdict = "NO BUILD"
            broken += 1
        else:
            try:
                ran = subprocess.run([f"{build}/tests/qp_tests", f"--gtest_filter={tests}"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, timeout=300)
                failed = ran.returncode != 0
            except subprocess.TimeoutExpired:
                failed = True  # a hang is caught as well: the suite would not end
            verdict = "caught" if failed else "MISSED"
            if failed:
                caught += 1
            else:
                missed += 1
    finally:
        open(full, "w").write(original)
        os.remove(f"{src}/../changing")
        if path.endswith(".h"):
            rebuild(path)
    line = f"{verdict:10} {command:4} {what}  ({path})"
    print(line, flush=True)
    results.append(line)

# Put the build back to the unchanged tree, so that a kept scratch folder is ready for a rerun.
rebuild("music/effects.cpp")
letters = sorted({c[0] for c in picked})
print(f"\n{caught} of {len(picked)} changes caught, {missed} missed, {broken} not applied; "
      f"commands covered: {' '.join(letters)}; {time.time() - start:.0f} s")
sys.exit(0 if missed == 0 and broken == 0 else 1)
PY
