#!/usr/bin/env python3
"""Menu cycles done before run-time error 203 under an address-space limit.

Runs the program, a build of the same source on the system allocator
(--system, configured with -DDICIONARIO_SYSTEM_ALLOCATOR=ON: malloc and free)
and a baseline build (--baseline) on sessions that ask for nodes until memory
is out, all under one RLIMIT_AS: the largest idle need of the builds (the
smallest limit, to a page, under which a run of empty input ends normally)
plus the headroom, for each --headroom given (1, 4 and 16 MiB by default). The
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

  * keys and words trading places (keys fill 0.99 of the headroom; then,
    in blocks of 250, 50 or 1 000 steps, two keys removed and a word added
    at each step of one block, the oldest word removed and two keys added
    at each of the next): the oldest keys, keys at random, the oldest after
    every other key of the first tenth was removed, and the newest keys of
    the fill, two made one after the other, with the newest word. Records
    do not grow, so a run may end normally; the program must then not end
    with error 203 where the other build ends normally, and both must write
    the same output.

  * sessions that would strand a rest beside a record removed later, each
    from the key A filled with words (0.95 of the headroom), each ordering
    before the ones before it: the stride cut (every other word removed,
    newest first, a key added after each; then the others, two keys after
    each; then keys), the same with the oldest words first, the random swap
    (a word drawn at random removed and a key added, until no word is left;
    then keys), the random swap after a new holder took A's words and A was
    removed (the headers of the chunks its words stand in freed between
    them), and words removed two at a time, three keys after each pair.

Usage: memory_limit_bench.py PROGRAM [--system SYSTEM] [--baseline BASELINE]
                             [--headroom MIB [MIB ...]] [--sessions WORDS]
"""

import argparse
import os
import random
import sys
import tempfile
from dataclasses import dataclass
from typing import Callable

from bench_common import (MIB, PIPE, add_key, add_word, idle_address_space, remove_key,
                          remove_word, spawn)

MENU_PROMPT = b" digite um numero : "
OUT_OF_MEMORY = 203
# The headroom that the sizes of the earlier phases are given for.
REFERENCE_HEADROOM = 16
# The records with the allocator's header, a key and a word entry: what the
# length of a last phase is reckoned in.
KEY_BYTES = 288
WORD_BYTES = 520
AIM_AGAINST_SYSTEM = 0.95
# The share of the headroom that keys fill before they trade places with
# words, and the steps of the trading (each removal of a key files every
# word again, with a walk of every key for each, so the steps do not scale).
TRADING_FILL = 0.99
TRADING_STEPS = 4000
# The share of the headroom that one key's words fill before the stride cut
# and the sessions like it: what every build holds, less a margin.
STRIDE_FILL = 0.95


def key_name(i):
    return f"a{i:07d}"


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
    # whether a run may end normally: records that trade places need not
    # run out, and then must not run out where the other build does not
    may_end: bool = False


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


def trading_places(block, order, fragments=False):
    """Keys fill the headroom but for a margin; then, in blocks of `block`
    steps, each step of one block removes two keys and adds a word, and each
    step of the next removes the oldest word and adds two keys, so that the
    records never grow. The keys removed are the oldest (side by side in
    memory) or drawn at random. With `fragments`, every other key of the
    first tenth is removed first, holes that no word fits, before the
    trading begins."""
    def phases(headroom):
        keys = int(headroom * MIB * TRADING_FILL) // KEY_BYTES
        parts = [keys_alone(0, keys)]
        live = list(range(keys))
        draw = random.Random(27)
        if fragments:
            parts.append([remove_key(key_name(i)) for i in live[0:keys // 10:2]])
            live = live[1:keys // 10:2] + live[keys // 10:]
        churn, words, next_key, next_word = [], [], keys, 0
        for step in range(TRADING_STEPS):
            if step // block % 2 == 0:
                if len(live) < 2:
                    break
                for _ in range(2):
                    index = (0 if order == "oldest" else -1 if order == "newest"
                             else draw.randrange(len(live)))
                    churn.append(remove_key(key_name(live.pop(index))))
                words.append(f"{key_name(next_key - 1)}w{next_word}")
                next_word += 1
                churn.append(add_word(words[-1]))
            else:
                churn.append(remove_word(words.pop(-1 if order == "newest" else 0)))
                churn.extend(add_key(key_name(i)) for i in (next_key, next_key + 1))
                if order != "newest":
                    live.extend((next_key, next_key + 1))
                next_key += 2
        return parts + [churn]
    return phases


def stride_fill(headroom):
    """One key's words, each ordering before the ones before it, enough to
    fill the headroom but for a margin: the words, oldest first."""
    count = int(headroom * MIB * STRIDE_FILL) // WORD_BYTES
    return [f"Aw{10**8 - 1 - i:09d}" for i in range(count)]


def stride_keys():
    """Keys that order before the filled key and before each other, so that
    each addition stops at the first key and none takes a word."""
    numbers = iter(range(10**7 - 1, 0, -1))
    return lambda: add_key(f"!{next(numbers):08d}")


def stride_cut(headroom):
    """The key A filled; its words removed newest first, a key added after
    every other one, then the others with two keys after each; then keys
    until memory is out. A word's hole takes a key and leaves a rest beside
    a word that is removed later."""
    words, key = stride_fill(headroom), stride_keys()
    newest_first = words[::-1]
    return [[add_key("A")] + [add_word(word) for word in words],
            [remove_word(word) + key() for word in newest_first[0::2]],
            [remove_word(word) + key() + key() for word in newest_first[1::2]],
            [key() for _ in range(enough(headroom, KEY_BYTES))]]


def random_swap(headroom):
    """The same fill; then a word drawn at random removed and a key added,
    until no word is left; then keys until memory is out."""
    words, key = stride_fill(headroom), stride_keys()
    drawn = words[:]
    random.Random(36).shuffle(drawn)
    return [[add_key("A")] + [add_word(word) for word in words],
            [remove_word(word) + key() for word in drawn],
            [key() for _ in range(enough(headroom, KEY_BYTES))]]


def stride_cut_oldest(headroom):
    """The stride cut with the words removed oldest first: each hole's rest
    lies beside the word removed after it, on the other side."""
    words, key = stride_fill(headroom), stride_keys()
    return [[add_key("A")] + [add_word(word) for word in words],
            [remove_word(word) + key() for word in words[0::2]],
            [remove_word(word) + key() + key() for word in words[1::2]],
            [key() for _ in range(enough(headroom, KEY_BYTES))]]


def holder_moved_then_swap(headroom):
    """The key A filled; a new holder that orders after it takes its words
    (a key added and removed makes everything refile), and A is removed, so
    that the headers of the chunks its words stand in are freed between them;
    then the random swap."""
    words, key = stride_fill(headroom), stride_keys()
    drawn = words[:]
    random.Random(36).shuffle(drawn)
    return [[add_key("A")] + [add_word(word) for word in words],
            [add_key("A0"), add_key("!"), remove_key("!"), remove_key("A")],
            [remove_word(word) + key() for word in drawn],
            [key() for _ in range(enough(headroom, KEY_BYTES))]]


def word_pairs_then_three_keys(headroom):
    """The key A filled; its words removed two at a time, two made one after
    the other, newest first, and three keys added after each pair; then keys
    until memory is out."""
    words, key = stride_fill(headroom), stride_keys()
    newest_first = words[::-1]
    return [[add_key("A")] + [add_word(word) for word in words],
            [remove_word(newest_first[i]) + remove_word(newest_first[i + 1]) + key() + key()
             + key() for i in range(0, len(words) - 1, 2)],
            [key() for _ in range(enough(headroom, KEY_BYTES))]]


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
    Shape("keys and words trading places, the oldest keys, blocks of 250",
          trading_places(250, "oldest"), may_end=True),
    Shape("keys and words trading places, the oldest keys, blocks of 50",
          trading_places(50, "oldest"), may_end=True),
    Shape("keys and words trading places, the oldest keys, blocks of 1 000",
          trading_places(1000, "oldest"), may_end=True),
    Shape("keys and words trading places, keys at random, blocks of 250",
          trading_places(250, "random"), may_end=True),
    Shape("keys and words trading places after fragments, the oldest keys, blocks of 250",
          trading_places(250, "oldest", fragments=True), may_end=True),
    Shape("keys and words trading places, the newest keys and words, blocks of 250",
          trading_places(250, "newest"), may_end=True),
    Shape("stride cut: key A's words removed newest first, a key after every other, two "
          "after the others, then keys", stride_cut),
    Shape("random swap: key A's words removed at random, a key after each, then keys",
          random_swap),
    Shape("stride cut, the oldest words first", stride_cut_oldest),
    Shape("key A's words moved to a new holder and A removed, then the random swap",
          holder_moved_then_swap),
    Shape("key A's words removed two at a time, newest first, three keys after each pair, "
          "then keys", word_pairs_then_three_keys),
]


# ----------------------------------------------------------------- running


def run_limited(program, input_path, limit):
    run, out = spawn([program], input_path, output=PIPE, limit=limit)
    return run.status, out


@dataclass
class Count:
    cycles: int
    too_short: str = ""  # the run did not end with error 203: no count
    early: str = ""  # the error came before the last phase
    ended: bool = False  # the run ended normally, where that may be
    output: bytes = b""  # what it wrote then


def cycles_before_error(program, input_path, limit, phase_starts, may_end):
    """The cycles done before error 203, and a note when the run ended
    otherwise or ran out of memory before the last phase (the count then
    still compares, but the build did not meet the shape's last phase)."""
    status, out = run_limited(program, input_path, limit)
    cycles = out.count(MENU_PROMPT) - 1
    if status == 0 and may_end:
        return Count(cycles + 1, ended=True, output=out)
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
    if mine.ended and theirs.ended:
        same = mine.output == theirs.output
        return ("both end normally, the same output" if same
                else "both end normally, **another output** MISSED"), same
    if mine.ended:
        return "only the program ends normally", True
    if theirs.ended:
        return "**203 where it ends normally** MISSED", False
    ratio = mine.cycles / theirs.cycles
    return f"**{ratio:.3f}** {'ok' if ratio >= aim else 'MISSED'}", ratio >= aim


def count_cell(count):
    if count.too_short:
        return f"({count.too_short})"
    if count.ended:
        return f"{count.cycles:,} (ended normally)"
    return f"{count.cycles:,}" + (f" ({count.early})" if count.early else "")


def measure_headroom(builds, headroom, idle, work, shapes):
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
    for shape in shapes:
        starts = write_session(path, shape.phases(headroom))
        counts = {label: cycles_before_error(program, path, limit, starts, shape.may_end)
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
    parser.add_argument("--baseline", help="the build to compare with (177b91b)")
    parser.add_argument("--headroom", type=int, nargs="+", default=[1, 4, 16],
                        help="MiB above the idle need, one table for each")
    parser.add_argument("--sessions", metavar="WORDS",
                        help="only the sessions whose names hold these words")
    args = parser.parse_args()
    shapes = [shape for shape in SHAPES if not args.sessions or args.sessions in shape.name]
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
            failed += measure_headroom(builds, headroom, idle, work, shapes)
    print("Failed:" if failed else "Every check met.")
    for line in failed:
        print(f"- {line}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
