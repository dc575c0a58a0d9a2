#!/usr/bin/env python3
"""Whole-session benchmark of the dicionario program.

Generates reproducible scripted sessions (seeded), runs the real program on
each of them as a whole process, with standard input from a file and standard
output to /dev/null, and prints a Markdown report:

  * walk sessions of N additions over the 26 single-letter keys a..z, then a
    look-up of every word, a full listing and the removal of the key m, which
    refiles every other entry: wall and CPU time (median of --runs runs), CPU
    time per menu cycle, peak resident memory, the entries the store's walks
    visit, and the growth from one size to the next;
  * a floor session of menu cycles that walk nothing (an invalid option);
  * system calls by kind from `strace -c -f`, per menu cycle, checked against
    the write operations of the dialogue, one read per 256 bytes of input and
    a bound on the requests for memory (brk, mmap, munmap, madvise);
  * memory: peak resident memory at --memory entries against the same keys
    with no entries, per WordEntry;
  * start-up: a whole run of empty input against /bin/true, side by side.

Usage: session_bench.py PROGRAM [options]; see --help.
"""

import argparse
import bisect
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

    def add(self, word):
        entries = self.keys[word[0]]
        rank = bisect.bisect_left(entries, word)
        self.visits += len(entries)  # word_exists walks the whole key: the word is new
        self.visits += rank + (rank < len(entries))  # insert_entry: passed, and where it stops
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


def distinct_words(count, rng):
    """`count` different words, the i-th beginning with the i-th letter, mod 26."""
    words, seen = [], set()
    while len(words) < count:
        word = random_text(rng, LETTERS[len(words) % len(LETTERS)])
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


def walk_session(count, seed):
    rng = random.Random(seed)
    session, model = Session(f"walk {count}", count), StoreModel()
    words = distinct_words(count, rng)
    add_words(session, model, words, rng)
    looked_up = words[:]
    rng.shuffle(looked_up)
    for word in looked_up:
        session.cycle(4, [word], LOOK_UP_FOUND_WRITES)
    model.look_up_all(looked_up)
    session.cycle(5, [], model.list_all())
    session.cycle(6, [REMOVED_KEY], REMOVE_KEY_WRITES)
    model.remove_key(REMOVED_KEY)
    session.visits = model.visits
    return session.finish()


def memory_session(count, seed):
    rng = random.Random(seed)
    session, model = Session(f"memory {count}", count), StoreModel()
    add_words(session, model, distinct_words(count, rng), rng)
    session.visits = model.visits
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
class Run:
    wall: float  # seconds
    cpu: float  # seconds, user + system
    max_rss: int = 0  # bytes


def spawn(argv, input_path, environment=None):
    """Runs argv with standard input from the file and standard output to
    /dev/null; gives the wall time from spawn to wait and the child's usage."""
    with open(input_path, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(
            argv[0],
            argv,
            environment or {},
            file_actions=[
                (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                (os.POSIX_SPAWN_DUP2, stdout.fileno(), 1),
            ],
        )
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} < {input_path}: exit status "
                 f"{os.waitstatus_to_exitcode(status)}")
    return wall, usage


def run_once(program, input_path, environment=None):
    wall, usage = spawn([program], input_path, environment)
    return Run(wall, usage.ru_utime + usage.ru_stime)


def peak_rss(program, input_path, work, environment=None):
    """Peak resident memory in bytes, through /usr/bin/time. A child spawned
    from this script itself would report this script's own resident memory
    as its peak: ru_maxrss carries over what the process held before exec."""
    report = os.path.join(work, "time.txt")
    spawn(["/usr/bin/time", "-f", "%M", "-o", report, program], input_path, environment)
    with open(report) as file:
        return int(file.read().split()[-1]) * 1024


def median_run(program, input_path, runs, work, environment=None):
    """Median wall and CPU time of `runs` runs, and the peak memory of one
    more run under /usr/bin/time (it varies by a few pages at most)."""
    times = [run_once(program, input_path, environment) for _ in range(runs)]
    return Run(
        statistics.median(r.wall for r in times),
        statistics.median(r.cpu for r in times),
        peak_rss(program, input_path, work, environment),
    )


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


def report_floor(session, result, empty, empty_result):
    """Gives the CPU time of one write operation, start-up taken off."""
    per_write = (result.cpu - empty_result.cpu) / (session.writes - empty.writes)
    print("## Floor\n")
    print(f"{session.name}: {session.cycles} menu cycles of an invalid option, no walks, "
          f"{session.writes} write operations: wall {ms(result.wall)}, CPU {ms(result.cpu)}; "
          f"{us(result.cpu / session.cycles)} CPU per cycle, {us(per_write)} per write "
          f"operation beyond a run of empty input ({us(empty_result.cpu)} CPU).\n")
    return per_write


def report_walks(sessions, results, cpu_per_write, empty, empty_result):
    print("## Walk sessions\n")
    print("Median of the runs; CPU is user + system of the process. Walk CPU is the CPU "
          "time less that of a run of empty input and less the floor's CPU per write "
          "operation for every further write operation: what the store's walks cost.\n")
    rows = []
    for session in sessions:
        result = results[session.name]
        walk_cpu = (result.cpu - empty_result.cpu
                    - cpu_per_write * (session.writes - empty.writes))
        rows.append([
            session.name, session.cycles, f"{len(session.script):,}", f"{session.visits:,}",
            ms(result.wall), ms(result.cpu), us(result.cpu / session.cycles), ms(walk_cpu),
            f"{walk_cpu / session.visits * 1e9:.2f} ns", mib(result.max_rss),
        ])
    print(table(["session", "menu cycles", "input bytes", "entry visits", "wall", "CPU",
                 "CPU per cycle", "walk CPU", "walk CPU per visit", "peak RSS"], rows))
    print("\nGrowth from one size to the next (ratios):\n")
    rows = []
    for before, after in zip(sessions, sessions[1:]):
        a, b = results[before.name], results[after.name]
        rows.append([
            f"{before.entries} -> {after.entries}", f"{after.cycles / before.cycles:.2f}",
            f"{after.visits / before.visits:.2f}", f"{b.wall / a.wall:.2f}",
            f"{b.cpu / a.cpu:.2f}",
        ])
    print(table(["entries", "cycles", "entry visits", "wall", "CPU"], rows))
    print()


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


def report_memory(baseline, loaded, count):
    print("## Memory\n")
    growth = loaded.max_rss - baseline.max_rss
    per_entry = growth / count
    verdict = "ok" if per_entry <= MEMORY_LIMIT_PER_ENTRY else "MISSED"
    print(table(["session", "peak RSS", "wall", "CPU"], [
        ["26 keys, no entries", mib(baseline.max_rss), ms(baseline.wall), ms(baseline.cpu)],
        [f"26 keys, {count:,} entries", mib(loaded.max_rss), ms(loaded.wall), ms(loaded.cpu)],
    ]))
    print(f"\nGrowth {growth:,} bytes over {count:,} entries: {per_entry:.1f} bytes per "
          f"WordEntry (limit {MEMORY_LIMIT_PER_ENTRY}; the record is 520) -> {verdict}\n")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the dicionario executable")
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 20000, 40000])
    parser.add_argument("--memory", type=int, default=100000, help="entries of the memory run")
    parser.add_argument("--floor", type=int, default=40000, help="cycles of the floor session")
    parser.add_argument("--runs", type=int, default=3, help="runs per session (median)")
    parser.add_argument("--startup-rounds", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--also", nargs="*", default=[],
                        help="further executables for the start-up comparison")
    parser.add_argument("--env", nargs="*", default=[], metavar="NAME=VALUE",
                        help="environment of the program in the sessions (empty otherwise)")
    parser.add_argument("--no-strace", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    environment = dict(setting.split("=", 1) for setting in args.env)

    print("# dicionario session benchmark\n")
    print(f"Program {program}; {os.cpu_count()} cores; load average "
          f"{os.getloadavg()[0]:.1f} at the start; seed {args.seed}; {args.runs} runs per "
          f"session; environment of the sessions {environment or 'empty'}.\n")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="dicionario-bench-") as work:
        empty = empty_session()
        walks = [walk_session(count, args.seed) for count in args.sizes]
        floor = floor_session(args.floor)
        inputs = {s.name: write_input(work, s) for s in [empty, floor] + walks}

        def measure(session, runs=args.runs):
            return median_run(program, inputs[session.name], runs, work, environment)

        empty_result = measure(empty, max(args.runs, 11))
        cpu_per_write = report_floor(floor, measure(floor), empty, empty_result)
        results = {s.name: measure(s) for s in walks}
        report_walks(walks, results, cpu_per_write, empty, empty_result)

        if not args.no_strace:
            traced = [empty, floor] + walks
            counts = {s.name: count_system_calls(program, inputs[s.name], work) for s in traced}
            names = trace_names(program, inputs[empty.name], work)
            failures += report_system_calls(traced, counts, names)

        baseline, loaded = memory_session(0, args.seed), memory_session(args.memory, args.seed)
        inputs.update({s.name: write_input(work, s) for s in (baseline, loaded)})
        failures += report_memory(measure(baseline, 1), measure(loaded, 1), args.memory)

        programs = ["/bin/true", program] + [os.path.abspath(p) for p in args.also]
        failures += report_startup(programs, inputs[empty.name], args.startup_rounds)
    print(f"Load average {os.getloadavg()[0]:.1f} at the end.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
