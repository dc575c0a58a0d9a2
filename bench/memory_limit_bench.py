#!/usr/bin/env python3
"""Menu cycles done before run-time error 203 under an address-space limit.

Runs the program, and a baseline build beside it, on the sessions of issue
16 under one RLIMIT_AS: the idle need of a run (the smallest limit, to a
page, under which a run of empty input ends normally) plus --headroom MiB.
Each session asks for nodes until memory is out; the script counts the menu
cycles that were done before the error (the menus written, less the one whose
command failed) and prints, per session, both builds' counts and their ratio,
against the aim of the issue (0.95; 0.90 for keys alone).

Sessions:
  * keys with one word each: key i, then a word that the first-letter rule
    files under it (the keys ascend, so the newest key is the last that
    qualifies);
  * keys with five words each;
  * one key with many words, each ordering before the ones before it;
  * keys alone;
  * 1 500 keys with one word, every word removed (option 7), then key z
    filled with words.

Usage: memory_limit_bench.py PROGRAM --baseline BASELINE [--headroom MIB]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile

MENU_PROMPT = b" digite um numero : "
OUT_OF_MEMORY = 203
PAGE = 4096
MIB = 1 << 20


def key_name(i):
    return f"a{i:07d}"


def add_key(key):
    return f"1\n{key}\n"


def add_word(word):
    return f"2\n{word}\nt\n"


def keys_with_words(words_per_key, keys=40000):
    parts = []
    for i in range(keys):
        key = key_name(i)
        parts.append(add_key(key))
        parts.extend(add_word(f"{key}w{j}") for j in range(words_per_key))
    return "".join(parts)


def one_key_many_words(words=40000):
    return add_key("a") + "".join(add_word(f"a{i:07d}") for i in range(words - 1, -1, -1))


def keys_alone(keys=60000):
    return "".join(add_key(key_name(i)) for i in range(keys))


def emptied_then_z(keys=1500, words=40000):
    parts = [add_key(key_name(i)) + add_word(f"{key_name(i)}w") for i in range(keys)]
    parts.extend(f"7\n{key_name(i)}w\n" for i in range(keys))
    parts.append(add_key("z"))
    parts.extend(add_word(f"z{i:07d}") for i in range(words - 1, -1, -1))
    return "".join(parts)


# (name, input, aim of the ratio)
SESSIONS = [
    ("keys with one word each", lambda: keys_with_words(1), 0.95),
    ("keys with five words each", lambda: keys_with_words(5, 12000), 0.95),
    ("one key with many words", one_key_many_words, 0.95),
    ("keys alone", keys_alone, 0.90),
    ("1 500 keys with one word, every word removed, then key z filled", emptied_then_z, 0.95),
]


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


def cycles_before_error(program, input_path, limit):
    status, out = run_limited(program, input_path, limit)
    if status != OUT_OF_MEMORY:
        sys.exit(f"{program}: exit status {status}, not {OUT_OF_MEMORY}: the session is too short")
    return out.count(MENU_PROMPT) - 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the dicionario executable")
    parser.add_argument("--baseline", required=True, help="the build to compare with (0c26146)")
    parser.add_argument("--headroom", type=int, default=4, help="MiB above the idle need")
    args = parser.parse_args()
    program, baseline = os.path.abspath(args.program), os.path.abspath(args.baseline)

    with tempfile.TemporaryDirectory(prefix="dicionario-limit-") as work:
        idle = idle_address_space(program, work)
        idle_baseline = idle_address_space(baseline, work)
        limit = idle + args.headroom * MIB
        print("# Menu cycles before error 203 under an address-space limit\n")
        print(f"Program {program}; baseline {baseline}.")
        print(f"Idle need {idle:,} bytes (baseline {idle_baseline:,}); RLIMIT_AS {limit:,} "
              f"bytes for both, the idle need + {args.headroom} MiB.\n")
        print("Bytes per cycle: the headroom over the cycles done, what a cycle's records "
              "cost with everything the allocator keeps beside them.\n")
        print("| session | program | baseline | program / baseline | aim | bytes per cycle, "
              "program / baseline |")
        print("|---|---|---|---|---|---|")
        missed = 0
        for name, make_input, aim in SESSIONS:
            path = os.path.join(work, "session.in")
            with open(path, "w") as file:
                file.write(make_input())
            mine = cycles_before_error(program, path, limit)
            theirs = cycles_before_error(baseline, path, limit)
            ratio = mine / theirs
            missed += ratio < aim
            headroom = args.headroom * MIB
            print(f"| {name} | {mine:,} | {theirs:,} | **{ratio:.3f}** | "
                  f"{aim:.2f} {'ok' if ratio >= aim else 'MISSED'} | "
                  f"{headroom / mine:.1f} / {headroom / theirs:.1f} |")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
