#!/usr/bin/env python3
"""Menu cycles done before run-time error 203 under an address-space limit.

Runs the program, a build of the same source on the system allocator
(--system, configured with -DDICIONARIO_SYSTEM_ALLOCATOR=ON: malloc and free)
and a baseline build (--baseline) on sessions that ask for nodes until memory
is out, all under one RLIMIT_AS: the largest idle need of the builds (the
smallest limit, to a page, under which a run of empty input ends normally)
plus the headroom, for each --headroom given (4 and 16 MiB by default). The
script counts the menu cycles done before the error (the menus written, less
the one whose command failed) and prints, per session, every build's count
and the program's ratio to each of the others, against the aims: at least
0.95 times the system allocator's cycles, and at least 0.95 times the
baseline's (0.90 for keys alone).

A session is a list of phases; only its last one runs until memory is out,
and the earlier ones are sized from the headroom so that they fit in it.
A count is meaningless when a build does not run out of memory at all: the
script reports it as such and counts it as a failure. A build that runs out
in an earlier phase is shown with the phase: its count still compares, but
it never met the shape's last phase.

Sessions (sizes for 16 MiB of headroom; they scale with it):
  * keys with one word each: key i, then a word that the first-letter rule
    files under it (the keys ascend, so the newest key is the last that
    qualifies);
  * keys with two words each;
  * keys with five words each;
  * one key with many words, each ordering before the ones before it;
  * keys alone;
  * 1 500 keys with one word, every word removed (option 7), then key z
    filled with words;
  * 55 000 keys added and all removed (option 6), then key z filled with
    words;
  * 1 000 keys with 16 words each, then keys alone;
  * 8 000 keys with two words each, then keys alone;
  * 10 000 keys with one word each, the words removed, 35 000 more keys added
    and removed, then key z filled with words;
  * key a filled with 28 000 words, every word removed, then keys alone;
  * 6 000 keys with three words each, then keys alone, and 4 000 keys with
    four words each, then keys alone: keys whose latest chunk is left with
    unused blocks, which keys alone can only partly use.

Usage: memory_limit_bench.py PROGRAM [--system SYSTEM] [--baseline BASELINE]
                             [--headroom MIB [MIB ...]]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from typing import Callable

MENU_PROMPT = b" digite um numero : "
OUT_OF_MEMORY = 203
PAGE = 4096
MIB = 1 << 20
# The headroom that the sizes of the earlier phases are given for.
REFERENCE_HEADROOM = 16
# The records with the allocator's header, a key and a word entry: what the
# length of a last phase is reckoned in.
KEY_BYTES = 288
WORD_BYTES = 520
AIM_AGAINST_SYSTEM = 0.95


def key_name(i):
    return f"a{i:07d}"


def add_key(key):
    return f"1\n{key}\n"


def add_word(word):
    return f"2\n{word}\nt\n"


def remove_word(word):
    return f"7\n{word}\n"


def remove_key(key):
    return f"6\n{key}\n"


# ------------------------------------------------------------- the phases


def keys_with_words(first, count, words_per_key):
    """Keys first .. first + count - 1, each followed by its words."""
    parts = []
    for i in range(first, first + count):
        key = key_name(i)
        parts.append(add_key(key))
        parts.extend(add_word(f"{key}w{j}") for j in range(words_per_key))
    return parts


def keys_alone(first, count):
    return [add_key(key_name(i)) for i in range(first, first + count)]


def words_removed(first, count):
    """The one word of each of keys first .. first + count - 1."""
    return [remove_word(f"{key_name(i)}w0") for i in range(first, first + count)]


def keys_removed(first, count):
    """The oldest first: each is then the first of the keys left."""
    return [remove_key(key_name(i)) for i in range(first, first + count)]


def words_under(key, count):
    """Key `key` and `count` words that it takes, each ordering before the
    ones before it, so that every addition stops at the first entry."""
    return [add_key(key)] + [add_word(f"{key}{i:07d}") for i in range(count - 1, -1, -1)]


def enough(headroom, record_bytes):
    """Records for a last phase: far more than the headroom holds, so that a
    build whose idle need is smaller than the largest runs out as well."""
    return 2 * (headroom + REFERENCE_HEADROOM) * MIB // record_bytes


@dataclass
class Shape:
    name: str
    # headroom (MiB) -> the phases, each a list of menu cycles; the last
    # one runs until memory is out
    phases: Callable[[int], list]
    aim_against_baseline: float = 0.95


def scaled(count, headroom):
    return max(1, count * headroom // REFERENCE_HEADROOM)


def keys_with_words_only(words_per_key):
    def phases(headroom):
        keys = enough(headroom, KEY_BYTES + words_per_key * WORD_BYTES)
        return [keys_with_words(0, keys, words_per_key)]
    return phases


def one_key_many_words(headroom):
    return [words_under("a", enough(headroom, WORD_BYTES))]


def only_keys(headroom):
    return [keys_alone(0, enough(headroom, KEY_BYTES))]


def emptied_then_z(headroom):
    keys = scaled(1500, headroom)
    return [keys_with_words(0, keys, 1), words_removed(0, keys),
            words_under("z", enough(headroom, WORD_BYTES))]


def keys_removed_then_z(headroom):
    keys = scaled(55000, headroom)
    return [keys_alone(0, keys), keys_removed(0, keys),
            words_under("z", enough(headroom, WORD_BYTES))]


def keys_with_words_then_keys(keys, words_per_key):
    def phases(headroom):
        made = scaled(keys, headroom)
        return [keys_with_words(0, made, words_per_key),
                keys_alone(made, enough(headroom, KEY_BYTES))]
    return phases


def words_and_keys_removed_then_z(headroom):
    first, more = scaled(10000, headroom), scaled(35000, headroom)
    return [keys_with_words(0, first, 1), words_removed(0, first),
            keys_alone(first, more), keys_removed(first, more),
            words_under("z", enough(headroom, WORD_BYTES))]


def words_removed_then_keys(headroom):
    words = scaled(28000, headroom)
    return [words_under("a", words), [remove_word(f"a{i:07d}") for i in range(words)],
            keys_alone(1, enough(headroom, KEY_BYTES))]


SHAPES = [
    Shape("keys with one word each", keys_with_words_only(1)),
    Shape("keys with two words each", keys_with_words_only(2)),
    Shape("keys with five words each", keys_with_words_only(5)),
    Shape("one key with many words", one_key_many_words),
    Shape("keys alone", only_keys, 0.90),
    Shape("1 500 keys with one word, every word removed, then key z filled", emptied_then_z),
    Shape("55 000 keys added and all removed, then key z filled", keys_removed_then_z),
    Shape("1 000 keys with 16 words each, then keys alone", keys_with_words_then_keys(1000, 16)),
    Shape("8 000 keys with two words each, then keys alone", keys_with_words_then_keys(8000, 2)),
    Shape("10 000 keys with a word each, the words removed, 35 000 keys added and removed, "
          "then key z filled", words_and_keys_removed_then_z),
    Shape("key a filled with 28 000 words, every word removed, then keys alone",
          words_removed_then_keys),
    Shape("6 000 keys with three words each, then keys alone", keys_with_words_then_keys(6000, 3)),
    Shape("4 000 keys with four words each, then keys alone", keys_with_words_then_keys(4000, 4)),
]


# ----------------------------------------------------------------- running


def run_limited(program, input_path, limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    with open(input_path, "rb") as stdin:
        done = subprocess.run([program], stdin=stdin, capture_output=True, env={},
                              preexec_fn=set_limit, check=False)
    return done.returncode, done.stdout


def idle_address_space(program, work):
    """The smallest limit, to a page, under which a run of empty input ends
    with status 0."""
    empty = os.path.join(work, "empty.in")
    with open(empty, "wb"):
        pass
    fails, runs = 0, 256 * MIB
    while runs - fails > PAGE:
        middle = (fails + runs) // 2 // PAGE * PAGE
        status, _ = run_limited(program, empty, middle)
        if status == 0:
            runs = middle
        else:
            fails = middle
    return runs


@dataclass
class Count:
    cycles: int
    too_short: str = ""  # the run did not end with error 203: no count
    early: str = ""  # the error came before the last phase


def cycles_before_error(program, input_path, limit, phase_starts):
    """The cycles done before error 203, and a note when the run ended
    otherwise or ran out of memory before the last phase (the count then
    still compares, but the build did not meet the shape's last phase)."""
    status, out = run_limited(program, input_path, limit)
    cycles = out.count(MENU_PROMPT) - 1
    if status != OUT_OF_MEMORY:
        return Count(cycles, too_short=f"exit status {status}, not {OUT_OF_MEMORY}: the "
                     "session is too short")
    if cycles < phase_starts[-1]:
        phase = sum(start <= cycles for start in phase_starts)
        return Count(cycles, early=f"in phase {phase} of {len(phase_starts)}")
    return Count(cycles)


def write_session(path, phases):
    """Writes the session; gives the cycle at which each phase begins."""
    starts, cycles = [], 0
    with open(path, "w") as file:
        for phase in phases:
            starts.append(cycles)
            cycles += len(phase)
            file.write("".join(phase))
    return starts


def ratio_cell(mine, theirs, aim):
    if mine.too_short or theirs.too_short:
        return "-", False
    ratio = mine.cycles / theirs.cycles
    return f"**{ratio:.3f}** {'ok' if ratio >= aim else 'MISSED'}", ratio >= aim


def count_cell(count):
    if count.too_short:
        return f"({count.too_short})"
    return f"{count.cycles:,}" + (f" ({count.early})" if count.early else "")


def measure_headroom(builds, headroom, idle, work):
    """One table for one headroom; gives the lines that failed."""
    limit = max(idle.values()) + headroom * MIB
    print(f"## Idle need + {headroom} MiB\n")
    scale = ("" if headroom == REFERENCE_HEADROOM else
             f"The sizes in the names are those for {REFERENCE_HEADROOM} MiB; here they are "
             f"{headroom} / {REFERENCE_HEADROOM} of them. ")
    print(f"RLIMIT_AS {limit:,} bytes for every build: the largest idle need + {headroom} MiB. "
          f"{scale}Bytes per cycle: {headroom} MiB over the cycles done.\n")
    labels = list(builds)
    header = ["session"] + labels
    header += [f"program / {label}" for label in labels[1:]]
    header += [f"bytes per cycle, {' / '.join(labels)}"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    failed = []
    path = os.path.join(work, "session.in")
    for shape in SHAPES:
        starts = write_session(path, shape.phases(headroom))
        counts = {label: cycles_before_error(program, path, limit, starts)
                  for label, program in builds.items()}
        cells = [shape.name] + [count_cell(counts[label]) for label in labels]
        for label in labels[1:]:
            aim = AIM_AGAINST_SYSTEM if label == "system" else shape.aim_against_baseline
            cell, met = ratio_cell(counts["program"], counts[label], aim)
            cells.append(cell)
            if not met:
                failed.append(f"{headroom} MiB, {shape.name}: against {label} "
                              f"{'(meaningless count)' if cell == '-' else cell}")
        cells.append(" / ".join("-" if c.too_short or c.cycles <= 0 else
                                f"{headroom * MIB / c.cycles:.1f}" for c in counts.values()))
        print("| " + " | ".join(cells) + " |", flush=True)
    print()
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the dicionario executable")
    parser.add_argument("--system", help="the same source built on the system allocator")
    parser.add_argument("--baseline", help="the build to compare with (0c26146)")
    parser.add_argument("--headroom", type=int, nargs="+", default=[4, 16],
                        help="MiB above the idle need, one table for each")
    args = parser.parse_args()
    builds = {"program": os.path.abspath(args.program)}
    if args.system:
        builds["system"] = os.path.abspath(args.system)
    if args.baseline:
        builds["baseline"] = os.path.abspath(args.baseline)
    if len(builds) == 1:
        parser.error("give --system, --baseline or both")

    print("# Menu cycles before error 203 under an address-space limit\n")
    with tempfile.TemporaryDirectory(prefix="dicionario-limit-") as work:
        idle = {label: idle_address_space(program, work) for label, program in builds.items()}
        for label, program in builds.items():
            print(f"- {label}: {program}, idle need {idle[label]:,} bytes")
        print(f"\nAims: program / system at least {AIM_AGAINST_SYSTEM}; program / baseline at "
              "least the aim of the session (0.95; 0.90 for keys alone).\n")
        failed = []
        for headroom in args.headroom:
            failed += measure_headroom(builds, headroom, idle, work)
    print("Failed:" if failed else "Every check met.")
    for line in failed:
        print(f"- {line}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
