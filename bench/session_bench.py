#!/usr/bin/env python3
"""Whole-session benchmark of the dicionario program.

Generates reproducible scripted sessions (seeded), runs the real program on
each of them as a whole process, with standard input from a file and standard
output to /dev/null (and, for the walk and floor sessions, to a pipe as well),
and prints a Markdown report. With --baseline, another build (the one before
a change) runs every timed session too, run for run in turn with the
program, and its figures stand beside the program's; the bulk load and the
look-ups must take at least 1.8 and 1.2 times less CPU than the baseline.
Every check compares CPU as the user pays it, user + system, the least of
runs of the builds in turn (bench_common.py):

  * walk sessions of N additions over the 26 single-letter keys a..z, then a
    look-up of every word, a full listing and the removal of the key m, which
    refiles every other entry; once with first letters spread evenly and once
    skewed as the first letters of Portuguese words are: wall and CPU time
    (median of --runs runs), CPU time per menu cycle, peak resident memory,
    the entries the store's walks visit, the walk CPU per visit, and the
    growth from one size to the next; optionally a plot (--plot, SVG) of CPU
    against entries;
  * the walk CPU per visit against a bare walk over the same records, the
    store micro-benchmark's BM_bare_walk (--micro);
  * a bulk load and a session of look-ups, whose standard output and exit
    status must be the same byte for byte as the baseline's;
  * the bulk load against the same words added in descending order, whose
    additions walk one entry each, for the walks' share of the CPU (shown,
    not checked);
  * with --system, a build of the same source on the system allocator
    (configured with -DDICIONARIO_SYSTEM_ALLOCATOR=ON: malloc and free), run
    for run beside the program (and the baseline, if given) on --beside
    additions: the words in descending order over a..z and under one key,
    where each addition walks one entry, at most 1.08 times its CPU; and the
    words in the order of the bulk load, at least 2 times less CPU (least of
    --beside-runs runs each);
  * a floor session of menu cycles that walk nothing (an invalid option);
  * system calls by kind from `strace -c -f`, per menu cycle, checked against
    the write operations of the dialogue, one read per 256 bytes of input and
    a bound on the requests for memory (brk, mmap, munmap, madvise);
  * memory: what one more WordEntry costs, the growth of the memory held
    from the system (the address-space need, to a page) from --memory / 2
    entries to --memory, over the entries between; peak RSS beside it;
  * start-up: a whole run of empty input against /bin/true, side by side.

Usage: session_bench.py PROGRAM [options]; see --help.
"""

import argparse
import bisect
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

from bench_common import PIPE, Run, address_space_need, least_cpu, peak_rss, spawn

LETTERS = "abcdefghijklmnopqrstuvwxyz"
REMOVED_KEY = "m"
READ_SIZE = 256
# Calls that take memory from the system: the allocator grows its heap or
# maps a new region now and then, never once per operation. A region costs
# at most one mmap, two munmap and one madvise; the first one, taken by any
# run that stores something, is allowed on top of the bound per cycle, which
# short sessions would miss otherwise.
MEMORY_KINDS = ("brk", "mmap", "munmap", "madvise")
MEMORY_CALLS_PER_REGION = 4
MEMORY_CALLS_PER_CYCLE = 0.001
MEMORY_LIMIT_PER_ENTRY = 544
STARTUP_LIMIT = 1.5

# Write operations of every menu cycle before its command: the empty line,
# the eight menu lines and the number prompt.
MENU_WRITES = 10
# Write operations of each command as these sessions use it.
ADD_KEY_WRITES = 1  # the word prompt
ADD_ENTRY_WRITES = 4  # two headings, two prompts; nothing when added
LOOK_UP_FOUND_WRITES = 5  # heading, prompt, empty line, key line, entry line
REMOVE_KEY_WRITES = 3  # heading, prompt, " chave removida "
INVALID_WRITES = 1  # " opcao invalida "
EXIT_WRITES = 1  # " saindo... "


# ---------------------------------------------------------------- sessions


class StoreModel:
    """The words under each single-letter key, in word order, and a count of
    the entries that the store's walks visit on the way (each visit is one
    compare_text or texts_equal of an entry's word, or one entry listed)."""

    def __init__(self):
        self.keys = {key: [] for key in LETTERS}
        self.visits = 0
        # Made only by an add that first tests for the word with a walk of
        # its own (word_exists over the whole key, the word being new), as
        # the builds before the one-walk add did.
        self.existence_visits = 0

    def add(self, word):
        entries = self.keys[word[0]]
        rank = bisect.bisect_left(entries, word)
        self.existence_visits += len(entries)
        self.visits += rank + (rank < len(entries))  # passed, and where the walk stops
        entries.insert(rank, word)

    def look_up_all(self, words):
        before, entries_before = {}, 0
        for key in self.keys:
            before[key] = entries_before
            entries_before += len(self.keys[key])
        for word in words:  # find_entry: every earlier key, then up to the word
            self.visits += before[word[0]] + bisect.bisect_left(self.keys[word[0]], word) + 1

    def list_all(self):
        """Visits every entry; gives the lines the listing writes: per key an
        empty line and its key line, then its entries or "dicionario vazio"."""
        self.visits += sum(len(entries) for entries in self.keys.values())
        return sum(2 + max(1, len(entries)) for entries in self.keys.values())

    def remove_key(self, key):
        del self.keys[key]
        # The gathered chain holds each key's entries in word order; filed
        # back one by one, each insertion walks past all that are back.
        for entries in self.keys.values():
            count = len(entries)
            self.visits += count + count * (count - 1) // 2


class Session:
    """A script of menu cycles, with what the dialogue must write for it."""

    def __init__(self, name, entries):
        self.name = name
        self.entries = entries
        self.meets_end_of_input = False
        self.script = b""
        self.lines = []
        self.cycles = 0
        self.writes = 0
        self.visits = 0
        self.existence_visits = 0

    def visits_of(self, two_walk_add):
        return self.visits + (self.existence_visits if two_walk_add else 0)

    def count_visits(self, model):
        self.visits, self.existence_visits = model.visits, model.existence_visits

    def cycle(self, option, texts, command_writes):
        self.lines.append(str(option))
        self.lines.extend(texts)
        self.cycles += 1
        self.writes += MENU_WRITES + command_writes

    def finish(self):
        self.cycle(0, [], EXIT_WRITES)
        self.script = ("\n".join(self.lines) + "\n").encode()
        return self

    def reads(self):
        """Read requests for the whole input: one per 256 bytes, and one more
        that meets the end of input when no option 0 ends the run first."""
        return math.ceil(len(self.script) / READ_SIZE) + self.meets_end_of_input


def random_text(rng, first=""):
    return first + "".join(rng.choice(LETTERS) for _ in range(rng.randint(3, 9)))


# First letters of Portuguese words, in per mille, roughly as a dictionary
# has them: many under a, c, e, p, few under k, w, y. Uneven keys make more
# visits than even ones for the same number of words.
PORTUGUESE_FIRST_LETTERS = {
    "a": 105, "b": 40, "c": 105, "d": 60, "e": 75, "f": 40, "g": 30, "h": 12, "i": 45,
    "j": 10, "k": 1, "l": 30, "m": 55, "n": 20, "o": 20, "p": 80, "q": 7, "r": 55,
    "s": 60, "t": 45, "u": 10, "v": 25, "w": 1, "x": 4, "y": 1, "z": 4,
}


def distinct_words(count, rng, skewed=False):
    """`count` different words: the i-th beginning with the i-th letter, mod
    26, or, skewed, with a first letter drawn by PORTUGUESE_FIRST_LETTERS."""
    letters, weights = zip(*PORTUGUESE_FIRST_LETTERS.items())
    words, seen = [], set()
    while len(words) < count:
        first = (rng.choices(letters, weights)[0] if skewed
                 else LETTERS[len(words) % len(LETTERS)])
        word = random_text(rng, first)
        if word not in seen:
            seen.add(word)
            words.append(word)
    return words


def add_words(session, model, words, rng):
    for key in LETTERS:
        session.cycle(1, [key], ADD_KEY_WRITES)
    for word in words:
        session.cycle(2, [word, random_text(rng)], ADD_ENTRY_WRITES)
        model.add(word)


def walk_session(count, seed, skewed=False):
    rng = random.Random(seed)
    name = f"{'skewed' if skewed else 'walk'} {count}"
    session, model = Session(name, count), StoreModel()
    words = distinct_words(count, rng, skewed)
    add_words(session, model, words, rng)
    looked_up = words[:]
    rng.shuffle(looked_up)
    for word in looked_up:
        session.cycle(4, [word], LOOK_UP_FOUND_WRITES)
    model.look_up_all(looked_up)
    session.cycle(5, [], model.list_all())
    session.cycle(6, [REMOVED_KEY], REMOVE_KEY_WRITES)
    model.remove_key(REMOVED_KEY)
    session.count_visits(model)
    return session.finish()


def memory_session(count, seed, name="memory"):
    """The 26 keys and `count` additions: also the bulk load."""
    rng = random.Random(seed)
    session, model = Session(f"{name} {count}", count), StoreModel()
    add_words(session, model, distinct_words(count, rng), rng)
    session.count_visits(model)
    return session.finish()


def descending_session(count, seed):
    """The words of the bulk load, added in descending order: each addition
    then stops its walk at the first entry of its key."""
    rng = random.Random(seed)
    session, model = Session(f"descending {count}", count), StoreModel()
    words = distinct_words(count, rng)
    translations = [random_text(rng) for _ in words]
    for key in LETTERS:
        session.cycle(1, [key], ADD_KEY_WRITES)
    for word, translation in sorted(zip(words, translations), reverse=True):
        session.cycle(2, [word, translation], ADD_ENTRY_WRITES)
        model.add(word)
    session.count_visits(model)
    return session.finish()


def one_key_descending_session(count, seed):
    """The key a alone and `count` words that it takes, added in descending
    order: every addition stops its walk at the first entry, and the key's
    room holds every entry."""
    rng = random.Random(seed)
    session, model = Session(f"one key descending {count}", count), StoreModel()
    words = set()
    while len(words) < count:
        words.add(random_text(rng, "a"))
    session.cycle(1, ["a"], ADD_KEY_WRITES)
    for word in sorted(words, reverse=True):
        session.cycle(2, [word, random_text(rng)], ADD_ENTRY_WRITES)
        model.add(word)
    session.count_visits(model)
    return session.finish()


def look_up_session(count, seed):
    """The 26 keys, `count` additions, then a look-up of every word."""
    rng = random.Random(seed)
    session, model = Session(f"look-up {count}", count), StoreModel()
    words = distinct_words(count, rng)
    add_words(session, model, words, rng)
    rng.shuffle(words)
    for word in words:
        session.cycle(4, [word], LOOK_UP_FOUND_WRITES)
    model.look_up_all(words)
    session.count_visits(model)
    return session.finish()


def floor_session(cycles):
    session = Session(f"floor {cycles}", 0)
    for _ in range(cycles):
        session.cycle(8, [], INVALID_WRITES)
    return session.finish()


def empty_session():
    """No input at all: one menu, the end of input read as 0, " saindo... "."""
    session = Session("empty input", 0)
    session.script = b""
    session.cycles = 1
    session.writes = MENU_WRITES + EXIT_WRITES
    session.meets_end_of_input = True
    return session


# ------------------------------------------------------------------ running


@dataclass
class Build:
    label: str  # "after" for the program, "before" for the baseline, "system"
    path: str
    two_walk_add: bool  # adds test for the word with a walk of their own


def run_once(program, input_path, environment=None, output=os.devnull):
    run, _ = spawn([program], input_path, environment, output)
    if run.status != 0:
        sys.exit(f"{program} < {input_path}: exit status {run.status}")
    return run


def median_runs(builds, input_path, runs, work, environment=None, output=os.devnull, rss=True):
    """Median wall and CPU time of `runs` runs of every build, the builds in
    turn within each round so that they meet the same load, and the peak
    memory of one more run under /usr/bin/time (it varies by a few pages)."""
    times = {build.label: [] for build in builds}
    for _ in range(runs):
        for build in builds:
            times[build.label].append(run_once(build.path, input_path, environment, output))
    return {
        build.label: Run(
            statistics.median(r.wall for r in times[build.label]),
            statistics.median(r.cpu for r in times[build.label]),
            0,
            peak_rss(build.path, input_path, work, environment) if rss else 0,
        )
        for build in builds
    }


def count_system_calls(program, input_path, work):
    """System calls by kind over the whole process, from strace -c -f."""
    summary = os.path.join(work, "strace-summary.txt")
    with open(input_path, "rb") as stdin:
        subprocess.run(
            ["strace", "-c", "-f", "-U", "name,calls", "-o", summary, "--", program],
            stdin=stdin,
            stdout=subprocess.DEVNULL,
            check=True,
        )
    counts = {}
    with open(summary) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 2 and fields[1].isdigit() and fields[0] != "total":
                counts[fields[0]] = int(fields[1])
    return counts


def trace_names(program, input_path, work):
    """The names of the system calls of one run, in order."""
    trace = os.path.join(work, "strace-trace.txt")
    with open(input_path, "rb") as stdin:
        subprocess.run(
            ["strace", "-f", "-o", trace, "--", program],
            stdin=stdin,
            stdout=subprocess.DEVNULL,
            check=True,
        )
    names = []
    with open(trace) as lines:
        for line in lines:
            match = re.match(r"(?:\d+\s+)?(\w+)\((\w*)", line)
            if match:
                names.append((match.group(1), match.group(2)))
    return names


def write_input(work, session):
    path = os.path.join(work, session.name.replace(" ", "-") + ".in")
    with open(path, "wb") as file:
        file.write(session.script)
    return path


# ---------------------------------------------------------------- reporting


def ms(seconds):
    return f"{seconds * 1e3:.1f} ms"


def us(seconds):
    return f"{seconds * 1e6:.2f} us"


def mib(size):
    return f"{size / 2**20:.1f} MiB"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def collapse(names):
    """execve, brk, mmap x3, ... : repeats of one call shown once with a count."""
    parts = []
    for name in names:
        if parts and parts[-1][0] == name:
            parts[-1][1] += 1
        else:
            parts.append([name, 1])
    return ", ".join(name if count == 1 else f"{name} x{count}" for name, count in parts)


def report_floor(session, results, empty, empty_results):
    """Gives, per build and output, the CPU time of one write operation with
    start-up taken off."""
    print("## Floor\n")
    print(f"{session.name}: {session.cycles} menu cycles of an invalid option, no walks, "
          f"{session.writes} write operations. Per write operation: CPU beyond a run of "
          "empty input / the further write operations.\n")
    rows, per_write = [], {}
    for (label, output), result in results.items():
        empty_cpu = empty_results[label].cpu
        per_write[label, output] = (result.cpu - empty_cpu) / (session.writes - empty.writes)
        rows.append([label, "/dev/null" if output == os.devnull else "pipe", ms(result.wall),
                     ms(result.cpu), us(result.cpu / session.cycles),
                     us(per_write[label, output]), us(empty_cpu)])
    print(table(["build", "output", "wall", "CPU", "CPU per cycle", "CPU per write operation",
                 "CPU of empty input"], rows))
    print()
    return per_write


def walk_cpu(session, build, result, per_write, empty, empty_results):
    """CPU less that of a run of empty input and less the floor's CPU per
    write operation for every further write operation: the walks' cost."""
    return (result.cpu - empty_results[build.label].cpu
            - per_write[build.label, os.devnull] * (session.writes - empty.writes))


def report_walks(sessions, builds, results, piped, per_write, empty, empty_results):
    print("## Walk sessions\n")
    print("Median of the runs; CPU is user + system of the process. Walk CPU is the CPU "
          "time less that of a run of empty input and less the floor's CPU per write "
          "operation for every further write operation: what the store's walks cost. "
          "Entry visits are those of each build's walks. CPU, pipe: the same session with "
          "standard output to a pipe that is read as fast as it fills.\n")
    rows, per_visit = [], {}
    for session in sessions:
        for build in builds:
            result = results[session.name][build.label]
            visits = session.visits_of(build.two_walk_add)
            cost = walk_cpu(session, build, result, per_write, empty, empty_results)
            per_visit[session.name, build.label] = cost / visits
            rows.append([
                session.name, build.label, session.cycles, f"{visits:,}", ms(result.wall),
                ms(result.cpu), us(result.cpu / session.cycles), ms(cost),
                f"{cost / visits * 1e9:.2f} ns", ms(piped[session.name][build.label].cpu),
                mib(result.max_rss),
            ])
    print(table(["session", "build", "menu cycles", "entry visits", "wall", "CPU",
                 "CPU per cycle", "walk CPU", "walk CPU per visit", "CPU, pipe", "peak RSS"],
                rows))
    if len(builds) > 1:
        print("\nBefore against after (CPU before / CPU after):\n")
        rows = []
        for session in sessions:
            before, after = (results[session.name][b.label] for b in builds[::-1])
            pipe_before, pipe_after = (piped[session.name][b.label] for b in builds[::-1])
            rows.append([session.name, ms(before.cpu), ms(after.cpu),
                         f"{before.cpu / after.cpu:.2f}", ms(pipe_before.cpu),
                         ms(pipe_after.cpu), f"{pipe_before.cpu / pipe_after.cpu:.2f}"])
        print(table(["session", "CPU before", "CPU after", "ratio", "pipe: CPU before",
                     "pipe: CPU after", "ratio"], rows))
    print("\nGrowth from one size to the next (ratios):\n")
    rows = []
    for build in builds:
        for before, after in zip(sessions, sessions[1:]):
            if before.name.split()[0] != after.name.split()[0]:
                continue
            a, b = results[before.name][build.label], results[after.name][build.label]
            walk_a = walk_cpu(before, build, a, per_write, empty, empty_results)
            walk_b = walk_cpu(after, build, b, per_write, empty, empty_results)
            rows.append([
                build.label, f"{before.name} -> {after.entries}",
                f"{after.cycles / before.cycles:.2f}",
                f"{after.visits_of(build.two_walk_add) / before.visits_of(build.two_walk_add):.2f}",
                f"{b.wall / a.wall:.2f}", f"{b.cpu / a.cpu:.2f}", f"{walk_b / walk_a:.2f}",
            ])
    print(table(["build", "entries", "cycles", "entry visits", "wall", "CPU", "walk CPU"], rows))
    print()
    return per_visit


def bare_walks(micro):
    """ns per visit of the micro-benchmark's bare walks, by name."""
    done = subprocess.run([micro, "--benchmark_filter=BM_bare_walk", "--benchmark_format=json"],
                          capture_output=True, text=True, check=True)
    return {b["name"]: 1e9 / b["items_per_second"] for b in json.loads(done.stdout)["benchmarks"]}


def report_bare_walk(micro, per_visit, session_name, label, entries):
    print("## Walks against a bare walk\n")
    walks = bare_walks(micro)
    print(f"{os.path.basename(micro)} (BM_bare_walk): look-ups of every word in shuffled order "
          "over the program's own WordEntry records, made by add_entry, every visit one "
          "equality test and nothing else; _interleaved: the same records made one by one "
          "in the order of the additions.\n")
    print(table(["bare walk", "time per visit"],
                [[name, f"{ns:.2f} ns"] for name, ns in walks.items()]))
    bare = walks.get(f"BM_bare_walk/{entries}")
    if bare is None or (session_name, label) not in per_visit:
        print()
        return
    ratio = per_visit[session_name, label] * 1e9 / bare
    print(f"\n{session_name}, walk CPU per visit {per_visit[session_name, label] * 1e9:.2f} ns "
          f"against BM_bare_walk/{entries} {bare:.2f} ns: **{ratio:.2f}** "
          f"(aim: at most 1.3)\n")


# Times less CPU than the baseline at least, for the bulk load and the
# look-ups, by default: the aims against 0c26146, the build before the
# one-walk add and the keys' rooms. Against a later build, --bulk-aim and
# --look-up-aim set others (about 1 for "no slower").
BULK_AIM = 1.8
LOOK_UP_AIM = 1.2


def report_same_output(sessions, builds, inputs, runs, check_runs, work, environment, per_write,
                       empty, empty_results):
    """The program against the baseline on sessions whose output must be the
    same: CPU and walk CPU side by side, standard output and exit status
    compared, and the CPU of the baseline at least `aim` times the
    program's, the least of `check_runs` runs of each in turn."""
    print("## Same output, less CPU\n")
    print(f"CPU: the least of {check_runs} runs of each build, in turn; walk CPU from the medians "
          f"of {runs}.\n")
    rows, failures = [], 0
    for session, aim in sessions:
        results = median_runs(builds, inputs[session.name], runs, work, environment, rss=False)
        least = least_cpu([(b.label, b.path, inputs[session.name], environment) for b in builds],
                          check_runs)
        outputs = {}
        for build in builds:
            path = os.path.join(work, f"{build.label}.out")
            status = spawn([build.path], inputs[session.name], environment, path)[0].status
            with open(path, "rb") as file:
                outputs[build.label] = (status, file.read())
        (status_after, out_after), (status_before, out_before) = (outputs[b.label] for b in builds)
        same = out_after == out_before and status_after == status_before
        after, before = (results[b.label] for b in builds)
        least_after, least_before = (least[b.label] for b in builds)
        faster = least_before / least_after >= aim
        failures += not same or not faster
        walk_after, walk_before = (walk_cpu(session, b, results[b.label], per_write, empty,
                                            empty_results) for b in builds)
        visits = "{:,} / {:,}".format(*(session.visits_of(b.two_walk_add) for b in builds[::-1]))
        rows.append([session.name, visits,
                     ms(least_before), ms(least_after),
                     f"**{least_before / least_after:.2f}** (aim {aim}) "
                     f"{'ok' if faster else 'MISSED'}",
                     f"{ms(walk_before)} / {ms(walk_after)} = {walk_before / walk_after:.2f}",
                     f"{len(out_after):,} bytes, {'the same' if same else 'DIFFERENT'}",
                     f"{status_before} / {status_after}"])
    print(table(["session", "entry visits before / after", "CPU before", "CPU after",
                 "before / after", "walk CPU before / after", "standard output",
                 "exit status before / after"], rows))
    print()
    return failures


def report_bulk_orders(bulk, descending, builds, inputs, runs, work, environment):
    """The bulk load against the same words added in descending order, side
    by side in one run, for what the walks add to the cost of a cycle. No
    longer checked: it was held to 1.5 while every addition asked for the
    lines of its whole key, which the descending additions paid for too; now
    that they ask for about what they visit, the walks' share shows in full.
    The bulk load is held against the baseline and the system allocator."""
    print("## Bulk load against descending additions\n")
    print(f"{bulk.name}: the words in the order of the walk sessions; {descending.name}: the "
          "same words added in descending order, so that every addition stops at the first "
          "entry of its key. Median CPU of the runs, the two sessions in turn.\n")
    times = {(s.name, b.label): [] for s in (bulk, descending) for b in builds}
    for _ in range(runs):
        for session in (bulk, descending):
            for build in builds:
                times[session.name, build.label].append(
                    run_once(build.path, inputs[session.name], environment).cpu)
    rows = []
    for build in builds:
        cpu_bulk = statistics.median(times[bulk.name, build.label])
        cpu_descending = statistics.median(times[descending.name, build.label])
        ratio = cpu_bulk / cpu_descending
        rows.append([build.label, f"{bulk.visits_of(build.two_walk_add):,}",
                     f"{descending.visits_of(build.two_walk_add):,}", ms(cpu_bulk),
                     ms(cpu_descending), f"{ratio:.2f}"])
    print(table(["build", "entry visits, bulk", "entry visits, descending", "CPU, bulk",
                 "CPU, descending", "bulk / descending"], rows))
    print()


# The program's CPU against the system-allocator build's: additions
# that walk one entry each at most this many times it ...
ONE_VISIT_LIMIT = 1.08
# ... and the additions in the order of the bulk load at least this many
# times less.
RANDOM_ORDER_AIM = 2.0


def least_cpu_beside(checked, inputs, runs, random_order_runs, environment):
    """The least CPU of the runs of each session on each of its builds, the
    runs interleaved: every round runs every session on every one of its
    builds in turn. The sessions whose additions walk one entry each take
    `runs` rounds: the program and the system-allocator build differ there
    by a few per cent, and on a loaded machine the least of fewer runs
    swung by more than that. Those in random order, which differ several
    times over, take `random_order_runs`."""
    least = {}
    for one_visit, rounds in ((True, runs), (False, random_order_runs)):
        least.update(least_cpu([((session.name, build.label), build.path, inputs[session.name],
                                 environment)
                                for session, walks_one, runners in checked
                                if walks_one == one_visit for build in runners], rounds))
    return least


def report_beside_system(checked, builds, inputs, runs, random_order_runs, environment):
    """The program against the system-allocator build in CPU, with the
    baseline beside them where it runs the session. `checked` holds, per
    session, whether its additions walk one entry each (the program's CPU
    then at most ONE_VISIT_LIMIT times the system build's; otherwise at
    least RANDOM_ORDER_AIM times less) and the builds that run it."""
    print("## Beside the system allocator\n")
    print(f"CPU (user + system), least of {runs} runs ({random_order_runs} for the additions in "
          "random order), every session on each of its builds in turn in "
          "each round. system: the same source built on malloc and free. The descending "
          "sessions' additions stop their walks at the first entry of their key; those of "
          "the bulk load walk half their key on average.\n")
    least = least_cpu_beside(checked, inputs, runs, random_order_runs, environment)
    labels = [build.label for build in builds]
    rows, failures = [], 0
    for session, one_visit, _ in checked:
        cpu = {label: least.get((session.name, label)) for label in labels}
        mine, system = cpu[labels[0]], cpu["system"]
        if one_visit:
            ratio, met = mine / system, mine / system <= ONE_VISIT_LIMIT
            check = f"program / system **{ratio:.2f}** (at most {ONE_VISIT_LIMIT})"
        else:
            ratio, met = system / mine, system / mine >= RANDOM_ORDER_AIM
            check = f"system / program **{ratio:.2f}** (at least {RANDOM_ORDER_AIM})"
        failures += not met
        row = [session.name, f"{session.cycles:,}"]
        row += [ms(cpu[label]) if cpu[label] is not None else "-" for label in labels]
        row.append(f"{check} {'ok' if met else 'MISSED'}")
        if "before" in labels:
            row.append(f"{cpu['before'] / mine:.2f}" if cpu["before"] is not None else "-")
        rows.append(row)
    header = ["session", "menu cycles"] + [f"CPU, {label}" for label in labels] + ["check"]
    print(table(header + (["before / after"] if "before" in labels else []), rows))
    print()
    return failures


def write_plot(path, sessions, builds, results):
    """An SVG of CPU against entries, a line per build and kind of session."""
    width, height, margin = 640, 400, 60
    series = {}
    for session in sessions:
        kind = session.name.split()[0]
        for build in builds:
            series.setdefault((kind, build.label), []).append(
                (session.entries, results[session.name][build.label].cpu))
    top_x = max(x for points in series.values() for x, _ in points)
    top_y = max(y for points in series.values() for _, y in points)

    def place(x, y):
        return (margin + x / top_x * (width - 2 * margin),
                height - margin - y / top_y * (height - 2 * margin))

    colours = {"after": "#1b6ac9", "before": "#c9471b"}
    dashes = {"walk": "", "skewed": ' stroke-dasharray="6 4"'}
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             'font-family="sans-serif" font-size="12">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<line x1="{margin}" y1="{height - margin}" x2="{width - margin}" '
             f'y2="{height - margin}" stroke="black"/>',
             f'<line x1="{margin}" y1="{margin}" x2="{margin}" y2="{height - margin}" '
             'stroke="black"/>',
             f'<text x="{width / 2}" y="{height - 20}" text-anchor="middle">entries</text>',
             f'<text x="15" y="{height / 2}" transform="rotate(-90 15 {height / 2})" '
             'text-anchor="middle">CPU (s)</text>']
    for step in range(5):
        value_x, value_y = top_x * step / 4, top_y * step / 4
        x, _ = place(value_x, 0)
        _, y = place(0, value_y)
        parts.append(f'<text x="{x:.0f}" y="{height - margin + 16}" '
                     f'text-anchor="middle">{value_x:,.0f}</text>')
        parts.append(f'<text x="{margin - 6}" y="{y + 4:.0f}" '
                     f'text-anchor="end">{value_y:.1f}</text>')
    for row, ((kind, label), points) in enumerate(sorted(series.items())):
        placed = " ".join(f"{x:.1f},{y:.1f}" for x, y in (place(*p) for p in points))
        parts.append(f'<polyline points="{placed}" fill="none" stroke="{colours.get(label)}" '
                     f'stroke-width="2"{dashes.get(kind, "")}/>')
        for x, y in (place(*p) for p in points):
            parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colours.get(label)}"/>')
        parts.append(f'<line x1="{margin + 10}" y1="{margin + 10 + 16 * row}" '
                     f'x2="{margin + 40}" y2="{margin + 10 + 16 * row}" '
                     f'stroke="{colours.get(label)}" stroke-width="2"{dashes.get(kind, "")}/>')
        parts.append(f'<text x="{margin + 46}" y="{margin + 14 + 16 * row}">'
                     f'{kind} sessions, {label}</text>')
    parts.append("</svg>")
    with open(path, "w") as file:
        file.write("\n".join(parts) + "\n")


def report_system_calls(sessions, counts, startup_names):
    print("## System calls (strace -c -f)\n")
    empty = sessions[0]
    kinds = sorted(set().union(*(counts[s.name] for s in sessions)))
    header = ["kind"] + [s.name for s in sessions]
    rows = [[kind] + [counts[s.name].get(kind, 0) for s in sessions] for kind in kinds]
    print("Calls over the whole process:\n")
    print(table(header, rows))

    print("\nPer menu cycle, beyond the run of empty input "
          "((calls - calls of empty input) / (cycles - 1)); every kind not shown is 0:\n")
    rows = []
    for kind in kinds:
        extras = [counts[s.name].get(kind, 0) - counts[empty.name].get(kind, 0)
                  for s in sessions[1:]]
        if any(extras):
            rows.append([kind] + [f"{extra / (s.cycles - 1):.4f}"
                                  for extra, s in zip(extras, sessions[1:])])
    print(table(header[:1] + header[2:], rows))

    print("\nChecks, for every session:\n")
    failures = 0
    loader_reads = counts[empty.name].get("read", 0) - empty.reads()
    for session in sessions:
        got = counts[session.name]
        writes, reads = got.get("write", 0), got.get("read", 0) - loader_reads
        others = {k: v for k, v in got.items()
                  if k not in ("write", "read") + MEMORY_KINDS
                  and v != counts[empty.name].get(k, 0)}
        memory_calls = sum(got.get(k, 0) - counts[empty.name].get(k, 0) for k in MEMORY_KINDS)
        memory_bound = MEMORY_CALLS_PER_REGION + MEMORY_CALLS_PER_CYCLE * (session.cycles - 1)
        good = (writes == session.writes and reads == session.reads() and not others
                and memory_calls <= memory_bound)
        failures += not good
        print(f"- {session.name}: write {writes} (write operations of the dialogue "
              f"{session.writes}); read on descriptor 0 {reads} (expected {session.reads()} "
              f"for {len(session.script)} bytes); memory requests beyond empty input "
              f"{memory_calls} (at most {memory_bound:.1f}: {MEMORY_CALLS_PER_REGION} + "
              f"{MEMORY_CALLS_PER_CYCLE} per cycle); other kinds "
              f"{'as for empty input' if not others else others} -> "
              f"{'ok' if good else 'MISSED'}")
    print(f"\n(The loader's own reads of the ELF headers, {loader_reads}, are taken off "
          "the read counts.)")

    first_own = next(i for i, (name, arg) in enumerate(startup_names)
                     if name == "rt_sigaction" and arg == "SIGFPE")
    first_write = next(i for i, (name, _) in enumerate(startup_names) if name == "write")
    names = [name for name, _ in startup_names]
    print("\nOne run of empty input, in order:\n")
    print(f"- dynamic loader and C/C++ run-time start ({first_own} calls): "
          f"{collapse(names[:first_own])}")
    print(f"- the program's own start-up ({first_write - first_own} calls): "
          f"{collapse(names[first_own:first_write])}")
    print(f"- the one menu cycle and the exit ({len(names) - first_write} calls): "
          f"{collapse(names[first_write:])}")
    print()
    return failures


def report_memory(program, sessions, inputs, work, environment):
    """What one more entry costs: the growth of the memory the program holds
    from the system (its address-space need, to a page) from the smaller
    session to the larger, over the entries between, so that the fixed
    costs (the program, the keys) drop out. Peak resident memory, which
    comes in whole huge pages of 2 MiB, is shown beside it."""
    print("## Memory\n")
    need = {s.name: address_space_need(program, inputs[s.name], environment) for s in sessions}
    rss = {s.name: peak_rss(program, inputs[s.name], work, environment) for s in sessions}
    smaller, larger = sessions
    per_entry = (need[larger.name] - need[smaller.name]) / (larger.entries - smaller.entries)
    verdict = "ok" if per_entry <= MEMORY_LIMIT_PER_ENTRY else "MISSED"
    print(table(["session", "address-space need", "peak RSS"], [
        [f"26 keys, {s.entries:,} entries", mib(need[s.name]), mib(rss[s.name])]
        for s in sessions]))
    print(f"\nGrowth of the need from {smaller.entries:,} to {larger.entries:,} entries: "
          f"{per_entry:.1f} bytes per WordEntry (limit {MEMORY_LIMIT_PER_ENTRY}; the record is "
          f"520) -> {verdict}\n")
    return per_entry > MEMORY_LIMIT_PER_ENTRY


def report_startup(programs, input_path, repetitions):
    """Runs /bin/true and the programs in turn, `repetitions` rounds."""
    print("## Start-up: a whole run of empty input against /bin/true\n")
    samples = {program: [] for program in programs}
    for _ in range(repetitions):
        for program in programs:
            samples[program].append(run_once(program, input_path))
    true_wall = statistics.median(r.wall for r in samples[programs[0]])
    true_cpu = statistics.median(r.cpu for r in samples[programs[0]])
    rows, ratios = [], {}
    for program in programs:
        wall = statistics.median(r.wall for r in samples[program])
        cpu = statistics.median(r.cpu for r in samples[program])
        ratios[program] = wall / true_wall
        rows.append([program, us(wall), us(cpu), f"{wall / true_wall:.2f}",
                     f"{cpu / true_cpu:.2f}" if true_cpu else "-"])
    print(f"{repetitions} rounds, one run of each per round; medians. Wall time is from "
          "posix_spawn to wait4.\n")
    print(table(["program", "wall", "CPU", "wall / true", "CPU / true"], rows))
    verdict = "ok" if ratios[programs[1]] <= STARTUP_LIMIT else "MISSED"
    print(f"\n{programs[1]}: {ratios[programs[1]]:.2f}x /bin/true "
          f"(limit {STARTUP_LIMIT}x) -> {verdict}\n")
    return ratios[programs[1]] > STARTUP_LIMIT


def default_micro(program):
    """The micro-benchmark of the same build tree as the program, if built."""
    path = os.path.join(os.path.dirname(program), "bench", "store_micro_bench")
    return path if os.access(path, os.X_OK) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the dicionario executable")
    parser.add_argument("--baseline", help="the build before a change, measured beside it")
    parser.add_argument("--baseline-two-walk-add", action=argparse.BooleanOptionalAction,
                        default=True, help="the baseline's adds walk twice (the default)")
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 20000, 40000])
    parser.add_argument("--skewed-sizes", type=int, nargs="*", default=None,
                        help="sizes of the sessions with skewed first letters (default --sizes)")
    parser.add_argument("--bulk", type=int, default=40000,
                        help="additions of the bulk load (0: none, nor its descending twin)")
    parser.add_argument("--look-ups", type=int, default=8000, help="entries of the look-ups")
    parser.add_argument("--same-runs", type=int, default=25,
                        help="runs of the bulk load and the look-ups on each build, in turn, "
                        "for the check against the baseline (least CPU)")
    parser.add_argument("--bulk-aim", type=float, default=BULK_AIM,
                        help="times less CPU than the baseline on the bulk load, at least")
    parser.add_argument("--look-up-aim", type=float, default=LOOK_UP_AIM,
                        help="times less CPU than the baseline on the look-ups, at least")
    parser.add_argument("--memory", type=int, default=100000, help="entries of the memory run")
    parser.add_argument("--floor", type=int, default=40000, help="cycles of the floor session")
    parser.add_argument("--runs", type=int, default=3, help="runs per session (median)")
    parser.add_argument("--pipe-runs", type=int, default=1, help="runs with output to a pipe")
    parser.add_argument("--startup-rounds", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--micro", help="store_micro_bench, for the bare walk "
                        "(default: bench/store_micro_bench beside the program, if built)")
    parser.add_argument("--no-micro", action="store_true", help="no bare walk")
    parser.add_argument("--plot", metavar="FILE.svg", help="write CPU against entries there")
    parser.add_argument("--also", nargs="*", default=[],
                        help="further executables for the start-up comparison")
    parser.add_argument("--env", nargs="*", default=[], metavar="NAME=VALUE",
                        help="environment of the program in the sessions (empty otherwise)")
    parser.add_argument("--no-strace", action="store_true")
    parser.add_argument("--system", help="the same source built on the system allocator, "
                        "measured beside the program on the sessions of --beside additions")
    parser.add_argument("--beside", type=int, default=100000,
                        help="additions of the sessions beside the system allocator")
    parser.add_argument("--beside-runs", type=int, default=25,
                        help="runs of each of those sessions that walk one entry an addition, "
                        "on each build (least CPU)")
    parser.add_argument("--random-order-runs", type=int, default=7,
                        help="runs of each of those sessions in random order, on each build "
                        "(least CPU)")
    parser.add_argument("--baseline-one-key", action="store_true",
                        help="the baseline runs the one-key session beside the system "
                        "allocator too (its extra walk of the whole key makes it slow)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    environment = dict(setting.split("=", 1) for setting in args.env)
    builds = [Build("after" if args.baseline else "program", program, False)]
    if args.baseline:
        builds.append(Build("before", os.path.abspath(args.baseline), args.baseline_two_walk_add))
    micro = None if args.no_micro else args.micro or default_micro(program)
    skewed_sizes = args.sizes if args.skewed_sizes is None else args.skewed_sizes

    print("# dicionario session benchmark\n")
    print(f"Program {program}"
          + (f"; baseline {builds[1].path}" if args.baseline else "")
          + f"; {os.cpu_count()} cores; load average {os.getloadavg()[0]:.1f} at the start; "
          f"seed {args.seed}; {args.runs} runs per session ({args.pipe_runs} with output to a "
          f"pipe); environment of the sessions {environment or 'empty'}.\n")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="dicionario-bench-") as work:
        empty = empty_session()
        walks = ([walk_session(count, args.seed) for count in args.sizes]
                 + [walk_session(count, args.seed, skewed=True) for count in skewed_sizes])
        floor = floor_session(args.floor)
        inputs = {s.name: write_input(work, s) for s in [empty, floor] + walks}

        def measure(session, runs=args.runs, output=os.devnull, rss=True):
            return median_runs(builds, inputs[session.name], runs, work, environment, output, rss)

        empty_results = measure(empty, max(args.runs, 11))
        floor_results = {}
        for output, runs in ((os.devnull, args.runs), (PIPE, args.pipe_runs)):
            for label, result in measure(floor, runs, output, rss=False).items():
                floor_results[label, output] = result
        per_write = report_floor(floor, floor_results, empty, empty_results)
        results = {s.name: measure(s) for s in walks}
        piped = {s.name: measure(s, args.pipe_runs, PIPE, rss=False) for s in walks}
        per_visit = report_walks(walks, builds, results, piped, per_write, empty, empty_results)
        if args.plot:
            write_plot(args.plot, walks, builds, results)
            print(f"Plot of CPU against entries: {args.plot}\n")
        if micro and args.sizes:
            report_bare_walk(micro, per_visit, walks[0].name, builds[0].label, args.sizes[0])

        if args.baseline:
            same = [(memory_session(args.bulk, args.seed, "bulk"), args.bulk_aim),
                    (look_up_session(args.look_ups, args.seed), args.look_up_aim)]
            inputs.update({s.name: write_input(work, s) for s, _ in same})
            failures += report_same_output(same, builds, inputs, args.runs, args.same_runs, work,
                                           environment, per_write, empty, empty_results)

        if args.bulk:
            orders = (memory_session(args.bulk, args.seed, "bulk"),
                      descending_session(args.bulk, args.seed))
            inputs.update({s.name: write_input(work, s) for s in orders})
            report_bulk_orders(*orders, builds, inputs, args.runs, work, environment)

        if args.system:
            system = Build("system", os.path.abspath(args.system), False)
            beside = builds[:1] + [system] + builds[1:]
            over_keys = (descending_session(args.beside, args.seed),
                         memory_session(args.beside, args.seed, "bulk"))
            one_key = one_key_descending_session(args.beside, args.seed)
            checked = [(over_keys[0], True, beside), (over_keys[1], False, beside),
                       (one_key, True, beside if args.baseline_one_key else beside[:2])]
            inputs.update({s.name: write_input(work, s) for s, _, _ in checked})
            failures += report_beside_system(checked, beside, inputs, args.beside_runs,
                                             args.random_order_runs, environment)

        if not args.no_strace:
            traced = [empty, floor] + walks
            counts = {s.name: count_system_calls(program, inputs[s.name], work) for s in traced}
            names = trace_names(program, inputs[empty.name], work)
            failures += report_system_calls(traced, counts, names)

        sized = [memory_session(args.memory // 2, args.seed), memory_session(args.memory, args.seed)]
        inputs.update({s.name: write_input(work, s) for s in sized})
        failures += report_memory(program, sized, inputs, work, environment)

        programs = (["/bin/true"] + [b.path for b in builds]
                    + [os.path.abspath(p) for p in args.also])
        failures += report_startup(programs, inputs[empty.name], args.startup_rounds)
    print(f"Load average {os.getloadavg()[0]:.1f} at the end.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
