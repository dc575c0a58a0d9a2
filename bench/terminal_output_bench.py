#!/usr/bin/env python3
"""Terminal-output benchmark of the dicionario program.

Runs the real program with its standard output on a pseudo-terminal of 80 x
25 and its standard input from a pipe: one key, --entries words with their
translations, then --listings full listings (option 5), then option 0. The
terminal side turns every byte of that output into screen bytes, tracking
the cursor; at a terminal it reads the text as UTF-8 letters and counts
their columns. Three kinds of text, the same number of letters in each:

  * ascii:      Portuguese words written without diacritics ("coracao00042");
  * portuguese: the same words with their diacritics ("coração00042"), two
                or three letters of two bytes in each;
  * accented:   every letter but the digits one of two bytes ("çãéíóúâêõ...");
  * mixed:      letters of one and of two bytes in turn ("çaãbé..."), so that
                the writer's runs change kind at every letter;
  * wide:       every letter but the digits a CJK ideograph of three bytes and
                two columns, each of which the C library is asked about.

The program's CPU time (user, and user + system, from wait4) is the figure:
the time it waits for the terminal's reader is no CPU. The system time, the
kernel's work on every write request to the terminal, is most of it; the
letter rule is user time. Each run is timed with the
listings and without them, and the listings' share is the difference, per
listing and per megabyte of screen bytes, median of --runs runs. With
--baseline, another build (the one before a change) runs every session too,
run for run in turn with the program; its ascii figure is today's speed.

No query reply is given: standard input is a pipe, so the program pauses a
second at start for it, which takes no CPU.

With --instructions, each build runs each session once under valgrind's
cachegrind instead, and the figure is the user-space instructions of the
whole run (its "I refs"): steady where times on a shared machine are not.

Usage: terminal_output_bench.py PROGRAM [--baseline OTHER] [options]
"""

import argparse
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import tempfile

WORDS_ASCII = ["coracao", "maca", "nao", "acao", "pao", "cafe", "voce", "irmao",
               "licao", "avo", "pe", "mae", "opcao", "aviao", "sotao", "funcao"]
WORDS_PT = ["coração", "maçã", "não", "ação", "pão", "café", "você", "irmão",
            "lição", "avó", "pé", "mãe", "opção", "avião", "sótão", "função"]
ACCENTED = "çãéíóúâêõàü"
WIDE = "中文字典词语言"


def word(kind, i):
    """The i-th word of a kind: a letter part and five digits."""
    if kind == "ascii":
        base = WORDS_ASCII[i % len(WORDS_ASCII)]
    elif kind == "portuguese":
        base = WORDS_PT[i % len(WORDS_PT)]
    elif kind == "accented":
        length = len(WORDS_ASCII[i % len(WORDS_ASCII)])
        base = "".join(ACCENTED[(i + k) % len(ACCENTED)] for k in range(length))
    elif kind == "mixed":
        length = len(WORDS_ASCII[i % len(WORDS_ASCII)])
        base = "".join(ACCENTED[(i + k) % len(ACCENTED)] if k % 2 == 0 else "abcdefgh"[k % 8]
                       for k in range(length))
    else:
        length = len(WORDS_ASCII[i % len(WORDS_ASCII)])
        base = "".join(WIDE[(i + k) % len(WIDE)] for k in range(length))
    return "a" + base + "%05d" % i


def session(kind, entries, listings):
    lines = ["1", "a"]
    for i in range(entries):
        lines += ["2", word(kind, i), word(kind, entries - 1 - i)]
    lines += ["5"] * listings + ["0"]
    return ("\n".join(lines) + "\n").encode("utf-8")


def run_on_terminal(program, input_bytes, command_prefix=()):
    """Runs the program once; gives (user CPU, system CPU, screen bytes)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    with tempfile.TemporaryFile() as stdin_file:
        stdin_file.write(input_bytes)
        stdin_file.seek(0)
        pid = os.fork()
        if pid == 0:
            os.setsid()
            os.dup2(stdin_file.fileno(), 0)
            os.dup2(slave, 1)
            os.dup2(slave, 2)
            os.close(master)
            os.close(slave)
            command = list(command_prefix) + [program]
            os.execv(command[0], command)
    os.close(slave)
    received = 0
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: the program's side is closed
            break
        if not chunk:
            break
        received += len(chunk)
    _, status, usage = os.wait4(pid, 0)
    os.close(master)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit("%s ended with status %r" % (program, status))
    return usage.ru_utime, usage.ru_stime, received


def instructions(program, input_bytes):
    """The user-space instructions of one run under cachegrind."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "log")
        out = os.path.join(folder, "out")
        prefix = ("/usr/bin/valgrind", "--tool=cachegrind", "--cache-sim=no",
                  "--log-file=" + log, "--cachegrind-out-file=" + out)
        run_on_terminal(program, input_bytes, prefix)
        with open(out) as counts:
            for line in counts:
                if line.startswith("summary:"):
                    return int(line.split()[1])
    sys.exit("no summary from cachegrind for %s" % program)


def count_instructions(builds, kinds, entries, listings):
    print("%d entries, %d listings of them on an 80 x 25 pseudo-terminal, under cachegrind"
          % (entries, listings))
    print()
    print("| build | text | instructions, whole run (M) | against the first build |")
    print("|---|---|---:|---:|")
    for kind in kinds:
        first = None
        for name, path in builds:
            count = instructions(path, session(kind, entries, listings))
            first = first or count
            print("| %s | %s | %.1f | %.3f |" % (name, kind, count / 1e6, count / first))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build, run beside the program")
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("--listings", type=int, default=20)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under cachegrind in place of CPU time")
    parser.add_argument("--also", action="append", default=[], metavar="BUILD",
                        help="with --instructions, one more build to count")
    parser.add_argument("--kinds", nargs="+", default=["ascii", "portuguese", "accented"],
                        choices=["ascii", "portuguese", "accented", "mixed", "wide"])
    args = parser.parse_args()

    builds = [("program", args.program)]
    if args.baseline:
        builds.append(("baseline", args.baseline))
    builds += [("build %d" % (i + 1), path) for i, path in enumerate(args.also)]
    kinds = args.kinds
    if args.instructions:
        count_instructions(builds, kinds, args.entries, args.listings)
        return
    inputs = {kind: (session(kind, args.entries, 0),
                     session(kind, args.entries, args.listings)) for kind in kinds}
    user = {(b, k): [] for b, _ in builds for k in kinds}
    total = {(b, k): [] for b, _ in builds for k in kinds}
    listing_bytes = {}
    for _ in range(args.runs):
        for kind in kinds:
            for name, path in builds:
                bare_user, bare_system, bare_bytes = run_on_terminal(path, inputs[kind][0])
                full_user, full_system, full_bytes = run_on_terminal(path, inputs[kind][1])
                user[(name, kind)].append((full_user - bare_user) / args.listings)
                total[(name, kind)].append(
                    (full_user + full_system - bare_user - bare_system) / args.listings)
                listing_bytes[(name, kind)] = (full_bytes - bare_bytes) / args.listings

    print("%d entries, %d listings of them on an 80 x 25 pseudo-terminal, median of %d runs"
          % (args.entries, args.listings, args.runs))
    print()
    print("| build | text | screen bytes per listing | user CPU ms per listing "
          "| user + system CPU ms per listing | user + system CPU ms per MB |")
    print("|---|---|---:|---:|---:|---:|")
    for name, _ in builds:
        for kind in kinds:
            user_ms = statistics.median(user[(name, kind)]) * 1e3
            total_ms = statistics.median(total[(name, kind)]) * 1e3
            size = listing_bytes[(name, kind)]
            print("| %s | %s | %d | %.3f | %.2f | %.1f |"
                  % (name, kind, size, user_ms, total_ms, total_ms / (size / 1e6)))


if __name__ == "__main__":
    main()
