#!/usr/bin/env bash
# Puts back, one at a time, each sound fault that the listening comparison against libopenmpt
# (tests/listening_test.cpp) is there to catch, rebuilds, runs the comparison and the faults'
# own tests, and prints which cases failed and on which checks; then puts the code back as it
# was. Every fault must be caught. Usage: scripts/listening-faults.sh [FAULT...] (default all:
# sides, slide, block, dc, loop). Needs the default build and the fetched corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import re, subprocess, sys

# name: (file, the code as it is, the fault put back, what a listener heard)
FAULTS = {
    'sides': ('play/audio.cpp', "    if (count & 1) {\n        r.odd = true;",
              "    if (count & 1 && false) {\n        r.odd = true;",
              "a stereo piece's odd byte dropped: the sides swap every 10 to 16 ms"),
    'slide': ('music/effects.cpp', "            if (fine_setup(v, info)) volume_slide(v, info);",
              "            fine_setup(v, info);\n            volume_slide(v, info);",
              "a normal volume slide acting at the row as well"),
    'block': ('music/sb_out.cpp',
              "    // no time on this machine), and the song's first block would then be heard twice.\n    sb_output.running = false;",
              "    // no time on this machine), and the song's first block would then be heard twice.\n    start_block();\n    sb_output.running = true;",
              "the first block started at initialise: the song's first block heard twice"),
    'dc': ('music/sb_mix.cpp', "base[index] : kSilentByte]", "base[index] : 0]",
           "0 read past the module image: full-scale DC"),
    'loop': ('music/effects.cpp', "    if (song.loop_row_seen == song.rows_read) return;",
             "    if (song.output_mode != 0 && song.loop_row_seen == song.rows_read) return;",
             "a pattern loop counted for every channel in mono: SB1 on two channels never ends"),
}
TESTS = ('Modules/Listening*:Listening.*:Mix.*:HostAudio.*:PlayerLifecycle.*:Player.PatternLoop*:'
         'Player.*Slide*:Cards/SbOutputCases.*')

def build():
    r = subprocess.run(['cmake', '--build', '--preset', 'default', '-j', '6'], capture_output=True, text=True)
    return r.returncode == 0, r.stdout[-3000:]

names = sys.argv[1:] or list(FAULTS)
missed = []
for name in names:
    path, good, bad, heard = FAULTS[name]
    source = open(path).read()
    if source.count(good) != 1:
        print(f'{name}: the code to change is not in {path} as expected; skipped')
        missed.append(name)
        continue
    try:
        open(path, 'w').write(source.replace(good, bad))
        ok, log = build()
        if not ok:
            print(f'{name}: does not build\n{log}')
            missed.append(name)
            continue
        r = subprocess.run(['build/default/tests/qp_tests', '--gtest_filter=' + TESTS], capture_output=True, text=True)
        failed, checks, case = [], {}, None
        for line in r.stdout.splitlines():
            if line.startswith('[ RUN'):
                case = line.split()[-1]
            m = re.search(r'Expected: \(([^)]*)', line) or re.search(r'Value of: (\S+)', line)
            if m and case:
                checks.setdefault(case, set()).add(m.group(1).replace('std::abs(', '').replace('h.', ''))
            if line.startswith('[  FAILED  ]') and case and line.split()[3].rstrip(',') == case:
                failed.append(case)
        print(f'{name} ({heard}): {"caught" if failed else "NOT CAUGHT"} by {len(failed)} cases')
        for c in failed:
            print(f'  {c.split("SoundsAsLibopenmptPlaysIt/")[-1]}: {", ".join(sorted(checks.get(c, [])))}')
        if not failed:
            missed.append(name)
    finally:
        open(path, 'w').write(source)
ok, log = build()
if not ok:
    print('the restored code does not build\n' + log)
    sys.exit(2)
sys.exit(1 if missed else 0)
PY
