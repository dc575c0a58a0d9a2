"""What the benchmarks share: the menu cycles they script, running the
program on a script (under an address-space limit when asked), and what a
run costs: CPU as the user pays it (user + system: the kernel splits the two
by sampling ticks, and system time is much of a session that maps memory),
the least of runs taken in turn so that every build meets the same load,
and memory, as the idle need under a limit or as the peak resident memory."""

import os
import resource
import statistics
import time
from dataclasses import dataclass

PAGE = os.sysconf("SC_PAGE_SIZE")  # the least step of an address-space limit
MIB = 1 << 20
PIPE = "pipe"  # standard output to a pipe that the script drains


# ------------------------------------------------------------ menu cycles


def add_key(key):
    return f"1\n{key}\n"


def add_word(word, translation="t"):
    return f"2\n{word}\n{translation}\n"


def remove_word(word):
    return f"7\n{word}\n"


def remove_key(key):
    return f"6\n{key}\n"


# ----------------------------------------------------------------- running


@dataclass
class Run:
    wall: float  # seconds, from spawn to wait
    cpu: float  # seconds, user + system
    status: int  # exit status
    max_rss: int = 0  # bytes, when measured


def spawn(argv, input_path, environment=None, output=os.devnull, limit=None):
    """Runs argv with standard input from the file and standard output to
    `output` (a path, or PIPE), under RLIMIT_AS `limit` when one is given,
    its report of an error then dropped. Gives the run, and its output when
    piped (else None)."""
    with open(input_path, "rb") as stdin:
        if output == PIPE:
            read_end, write_end = os.pipe()
        else:
            read_end, write_end = None, os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        start = time.perf_counter_ns()
        pid = os.fork() if limit is not None else None
        if pid == 0:  # the child: the limit, then the program
            try:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                os.dup2(stdin.fileno(), 0)
                os.dup2(write_end, 1)
                os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
                os.execve(argv[0], argv, environment or {})
            finally:
                os._exit(127)
        if pid is None:
            pid = os.posix_spawn(argv[0], argv, environment or {}, file_actions=[
                (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                (os.POSIX_SPAWN_DUP2, write_end, 1),
            ])
        os.close(write_end)
        out = None
        if read_end is not None:
            parts = []
            while chunk := os.read(read_end, 1 << 16):
                parts.append(chunk)
            os.close(read_end)
            out = b"".join(parts)
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e9
    return Run(wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)), out


def least_cpu(jobs, runs):
    """The least CPU of `runs` runs of every job, a (key, program, input,
    environment) each, the jobs in turn within every round, in the reverse
    order every other round, so that they meet the same load. Gives key ->
    seconds."""
    times = {key: [] for key, _, _, _ in jobs}
    for round_number in range(runs):
        for key, program, input_path, environment in jobs[::1 - 2 * (round_number % 2)]:
            run, _ = spawn([program], input_path, environment)
            times[key].append(run.cpu)
    return {key: min(values) for key, values in times.items()}


def median(values):
    return statistics.median(values)


# ------------------------------------------------------------------ memory


def peak_rss(program, input_path, work, environment=None):
    """Peak resident memory in bytes, through /usr/bin/time. A child spawned
    from this script itself would report this script's own resident memory
    as its peak: ru_maxrss carries over what the process held before exec."""
    report = os.path.join(work, "time.txt")
    spawn(["/usr/bin/time", "-f", "%M", "-o", report, program], input_path, environment)
    with open(report) as file:
        return int(file.read().split()[-1]) * 1024


def address_space_need(program, input_path, environment=None):
    """The smallest RLIMIT_AS, to a page, under which a run of the input ends
    with status 0: the memory the program holds from the system, not
    rounded to the huge pages that back it."""
    fails, runs = 0, 256 * MIB
    while runs - fails > PAGE:
        middle = (fails + runs) // 2 // PAGE * PAGE
        run, _ = spawn([program], input_path, environment, limit=middle)
        if run.status == 0:
            runs = middle
        else:
            fails = middle
    return runs


def idle_address_space(program, work):
    """The address-space need of a run of empty input."""
    empty = os.path.join(work, "empty.in")
    with open(empty, "wb"):
        pass
    return address_space_need(program, empty)
