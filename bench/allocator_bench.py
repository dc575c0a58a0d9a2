#!/usr/bin/env python3
"""CPU and memory of the allocator's work, beside a baseline and the system
allocator.

Runs the program, a baseline build (--baseline: the build before a change)
and the same source on the system allocator (--system, configured with
-DDICIONARIO_SYSTEM_ALLOCATOR=ON) on sessions that each stress one side of
the allocator, and prints a Markdown report:

  * CPU (user + system) of every session on every build, the least of
    --runs runs, the builds in turn in every round and in the reverse order
    every other round (bench_common.least_cpu), and the program's ratio to
    each other build; the aim against the baseline is at most --aim (1.02)
    times its CPU, and against the system allocator on the refiling storms
    under a limit at most 1.00;
  * with --cachegrind, the instructions each build executes on each session
    that runs without a limit (valgrind --tool=cachegrind), where times on a
    shared machine are too noisy to compare;
  * that every build writes the same standard output, byte for byte, and
    ends with the same status on every session;
  * memory per entry: the growth of the address-space need (to a page) from
    --memory-from to --memory-to entries added in random order, over the
    entries between, at most MEMORY_LIMIT_PER_ENTRY bytes for the program.

Sessions (seeded; the words of session_bench.py):
  * random N: the 26 keys a..z and N words in random order (the bulk load);
  * descending: the same words added in descending order, over a..z, and
    under the one key a: each addition walks one entry;
  * look-ups: the 26 keys, N words and a look-up of every word;
  * removals: the 26 keys, N words, then every word removed in random order
    (each removal walks to its word) and as many added again;
  * refiling: the 26 keys, N words, then a key added and removed again and
    again, each removal refiling every entry;
  * refiling storms: the 26 keys and N words; then again and again a new
    holder key for one letter, which takes that letter's words once a key
    added and removed makes everything refile, and the old holder removed,
    whose chunks its words keep; run once without a limit and once under
    RLIMIT_AS at the largest idle need + --storm-headroom MiB (16), with the
    words filling most of it.

Usage: allocator_bench.py PROGRAM --baseline BASELINE --system SYSTEM [options]
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from bench_common import (MIB, PIPE, add_key, add_word, address_space_need, idle_address_space,
                          remove_key, remove_word, spawn)
from session_bench import LETTERS, distinct_words, random_text

MEMORY_LIMIT_PER_ENTRY = 524
STORM_FILL = 0.9  # of the headroom, in words of WORD_BYTES
WORD_BYTES = 520


# ---------------------------------------------------------------- sessions


@dataclass
class Session:
    name: str
    script: str
    limit_headroom: int = 0  # MiB over the largest idle need, or 0 for no limit


def with_keys(words, rng):
    """The 26 keys and the words in the order given, each with a translation."""
    return [add_key(key) for key in LETTERS] + [add_word(w, random_text(rng)) for w in words]


def random_order(count, seed):
    rng = random.Random(seed)
    return with_keys(distinct_words(count, rng), rng)


def descending(count, seed, one_key):
    rng = random.Random(seed)
    if one_key:
        words = set()
        while len(words) < count:
            words.add(random_text(rng, "a"))
        return [add_key("a")] + [add_word(w, random_text(rng)) for w in sorted(words)[::-1]]
    return with_keys(sorted(distinct_words(count, rng))[::-1], rng)


def look_ups(count, seed):
    rng = random.Random(seed)
    words = distinct_words(count, rng)
    parts = with_keys(words, rng)
    rng.shuffle(words)
    return parts + [f"4\n{word}\n" for word in words]


def removals(count, seed):
    rng = random.Random(seed)
    words = distinct_words(2 * count, rng)
    parts = with_keys(words[:count], rng)
    removed = words[:count]
    rng.shuffle(removed)
    for old, new in zip(removed, words[count:]):
        parts += [remove_word(old), add_word(new, random_text(rng))]
    return parts


def refiling(count, seed, rounds):
    """A key that takes no word added and removed: every removal refiles
    every entry, under the key it was filed under before."""
    rng = random.Random(seed)
    parts = with_keys(distinct_words(count, rng), rng)
    for _ in range(rounds):
        parts += [add_key("!"), remove_key("!")]
    return parts


def storms(count, seed, rounds):
    """Holders of one letter after another: the holder of a letter's words is
    the latest of its keys in key order, so a new one, after the old, takes
    them once a key added and removed makes everything refile; then the old
    holder is removed, and its words keep their places in its chunks."""
    rng = random.Random(seed)
    parts = with_keys(distinct_words(count, rng), rng)
    holders = {letter: letter for letter in LETTERS}
    for i in range(rounds):
        letter = LETTERS[i % 26]
        old = holders[letter]
        holders[letter] = f"{letter}{i:06d}"
        parts += [add_key(holders[letter]), add_key("!"), remove_key("!"), remove_key(old)]
    return parts


def sessions(args):
    made = [
        Session(f"random {n}", "".join(random_order(n, args.seed))) for n in args.random
    ] + [
        Session(f"descending over a..z {args.descending}",
                "".join(descending(args.descending, args.seed, False))),
        Session(f"descending under one key {args.descending}",
                "".join(descending(args.descending, args.seed, True))),
        Session(f"look-ups {args.look_ups}", "".join(look_ups(args.look_ups, args.seed))),
        Session(f"removals {args.removals}", "".join(removals(args.removals, args.seed))),
        Session(f"refiling {args.refiling}, {args.refiling_rounds} times",
                "".join(refiling(args.refiling, args.seed, args.refiling_rounds))),
        Session(f"refiling storms {args.storm_words}, {args.storm_rounds} holders",
                "".join(storms(args.storm_words, args.seed, args.storm_rounds))),
    ]
    words = int(args.storm_headroom * MIB * STORM_FILL) // WORD_BYTES
    made.append(Session(f"refiling storms {words}, {args.storm_rounds} holders, under idle need "
                        f"+ {args.storm_headroom} MiB",
                        "".join(storms(words, args.seed, args.storm_rounds)),
                        args.storm_headroom))
    for session in made:
        session.script += "0\n"
    return made


# ----------------------------------------------------------------- running


def least_cpu(builds, path, runs, limit):
    """The least CPU of `runs` runs of every build, in turn, the order
    reversed every other round."""
    times = {label: [] for label in builds}
    order = list(builds.items())
    for round_number in range(runs):
        for label, program in order[::1 - 2 * (round_number % 2)]:
            run, _ = spawn([program], path, limit=limit)
            if run.status != 0:
                sys.exit(f"{program} < {path}: exit status {run.status}")
            times[label].append(run.cpu)
    return {label: min(values) for label, values in times.items()}


def output_digest(program, path, limit):
    run, out = spawn([program], path, output=PIPE, limit=limit)
    return run.status, len(out), hashlib.sha256(out).hexdigest()


def instructions(program, path, work):
    """Instructions executed, from cachegrind (no cache simulation)."""
    report = os.path.join(work, "cachegrind.out")
    with open(path, "rb") as stdin:
        result = subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", f"--cachegrind-out-file={report}",
             program], stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            check=True)
    for line in result.stderr.splitlines():
        if "I   refs:" in line or "I refs:" in line:
            return int(line.split(":")[1].replace(",", "").strip())
    sys.exit(f"no instruction count from cachegrind for {program}")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--system", required=True)
    parser.add_argument("--runs", type=int, default=7, help="runs of each session on each build")
    parser.add_argument("--aim", type=float, default=1.02,
                        help="at most this times the baseline's CPU")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--random", type=int, nargs="+", default=[40000, 160000])
    parser.add_argument("--descending", type=int, default=100000)
    parser.add_argument("--look-ups", type=int, default=8000)
    parser.add_argument("--removals", type=int, default=20000)
    parser.add_argument("--refiling", type=int, default=20000)
    parser.add_argument("--refiling-rounds", type=int, default=50)
    parser.add_argument("--storm-words", type=int, default=20000)
    parser.add_argument("--storm-rounds", type=int, default=100)
    parser.add_argument("--storm-headroom", type=int, default=16)
    parser.add_argument("--memory-from", type=int, default=40000)
    parser.add_argument("--memory-to", type=int, default=160000)
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--cachegrind", action="store_true")
    parser.add_argument("--sessions", metavar="WORDS",
                        help="only the sessions whose names hold these words")
    args = parser.parse_args()
    builds = {"program": os.path.abspath(args.program),
              "baseline": os.path.abspath(args.baseline),
              "system": os.path.abspath(args.system)}
    chosen = [s for s in sessions(args) if not args.sessions or args.sessions in s.name]
    failures = []
    print("# The allocator's work beside the baseline and the system allocator\n")
    for label, program in builds.items():
        print(f"- {label}: {program}")
    print(f"\nCPU (user + system), least of {args.runs} runs, the builds in turn; seed "
          f"{args.seed}; load average {os.getloadavg()[0]:.1f} at the start.\n")
    with tempfile.TemporaryDirectory(prefix="dicionario-allocator-") as work:
        idle = max(idle_address_space(program, work) for program in builds.values())
        rows, counts = [], []
        for session in chosen:
            path = os.path.join(work, "session.in")
            with open(path, "w") as file:
                file.write(session.script)
            limit = idle + session.limit_headroom * MIB if session.limit_headroom else None
            digests = {label: output_digest(program, path, limit)
                       for label, program in builds.items()}
            same = len(set(digests.values())) == 1
            if not same:
                failures.append(f"{session.name}: the builds' output or status differ: {digests}")
            cpu = least_cpu(builds, path, args.runs, limit)
            to_baseline = cpu["program"] / cpu["baseline"]
            to_system = cpu["program"] / cpu["system"]
            aim_met = to_baseline <= args.aim and (not limit or to_system <= 1.0)
            if not aim_met:
                failures.append(f"{session.name}: program / baseline {to_baseline:.3f}, "
                                f"program / system {to_system:.3f}")
            rows.append([session.name, f"{cpu['program'] * 1e3:.1f} ms",
                         f"{cpu['baseline'] * 1e3:.1f} ms", f"{cpu['system'] * 1e3:.1f} ms",
                         f"**{to_baseline:.3f}**", f"**{to_system:.3f}**",
                         f"{digests['program'][1]:,} bytes, {'the same' if same else 'DIFFER'}"])
            print(f"(done: {session.name})", file=sys.stderr, flush=True)
            if args.cachegrind and not limit:
                ir = {label: instructions(program, path, work) for label, program in builds.items()}
                counts.append([session.name] + [f"{ir[label]:,}" for label in builds]
                              + [f"{ir['program'] / ir['baseline']:.3f}",
                                 f"{ir['program'] / ir['system']:.3f}"])
        print(table(["session", "program", "baseline", "system", "program / baseline",
                     "program / system", "standard output"], rows))
        print(f"\nAims: program / baseline at most {args.aim}; under the limit, program / system "
              "at most 1.00.\n")
        if counts:
            print("Instructions (cachegrind):\n")
            print(table(["session", "program", "baseline", "system", "program / baseline",
                         "program / system"], counts))
            print()
        if not args.no_memory:
            report_memory(builds, args, work, failures)
    print("Failed:" if failures else "Every check met.")
    for line in failures:
        print(f"- {line}")
    return 1 if failures else 0


def report_memory(builds, args, work, failures):
    sizes = (args.memory_from, args.memory_to)
    paths = []
    for count in sizes:
        paths.append(os.path.join(work, f"memory-{count}.in"))
        with open(paths[-1], "w") as file:
            file.write("".join(random_order(count, args.seed)) + "0\n")
    rows = []
    for label, program in builds.items():
        need = [address_space_need(program, path) for path in paths]
        per_entry = (need[1] - need[0]) / (sizes[1] - sizes[0])
        rows.append([label, f"{need[0]:,}", f"{need[1]:,}", f"**{per_entry:.1f}**"])
        if label == "program" and per_entry > MEMORY_LIMIT_PER_ENTRY:
            failures.append(f"memory per entry {per_entry:.1f} > {MEMORY_LIMIT_PER_ENTRY}")
    print(f"Memory per entry: the growth of the address-space need from {sizes[0]:,} to "
          f"{sizes[1]:,} entries, over the entries between (at most {MEMORY_LIMIT_PER_ENTRY} "
          "for the program):\n")
    print(table(["build", f"need at {sizes[0]:,}", f"need at {sizes[1]:,}", "bytes per entry"],
                rows))
    print()


if __name__ == "__main__":
    sys.exit(main())
