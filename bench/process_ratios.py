#!/usr/bin/env python3
"""The speed goals as whole processes, in interleaved rounds.

    bench/process_ratios.py TOLVANE [--cpus 0] [--cpus 0,1] [--rounds 21] [--dir DIR]

For each set of processors (taskset's list form; default: one processor, two, and all), every
round runs, one after the other: `wc -l` of the list; `tolvane -C` of it over the index it left
the round before (a compile again); `-C` with PACKPIN NO and with YES where there is no index yet
(a first compile: a compile again with YES would unpack the old packed index first); and `-U` of
the changed list with its old index put back first. Interleaving keeps a minute's swings of a
shared machine out of the ratios. Prints the wall time (fork to exit) and
the processor time (user + system) at the minimum, the 25th percentile and the median, and the
ratios the goals name: compile / `wc -l`, update / compile, PACKPIN YES / NO.

The lists are update_bench's (run it once first): in DIR (default $TOLVANE_BENCH_DIR or /tmp)
tolvane-bench-1000000.lst, tolvane-bench-1000000-changed.lst and tolvane-bench-1000000-old.pin.
Each run works in a directory of its own under DIR/process-ratios, on hard links of the lists,
so that each replaces only its own index. The old index is put back in 256 KB pieces, as the
program writes an index (a plain copy sits in the page cache in small pieces, which cost the
update's rename more to free). Before each timed run the disk is settled (sync): a flush would
otherwise wait behind what the run before left to write. Both lists are first dropped from the
page cache and read back, so that they lie in it as a file read from the disk does.
"""
import argparse
import os
import statistics
import sys
import time

ENTRIES = 1000000


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("tolvane")
    ap.add_argument("--cpus", action="append", help="processor list (repeatable)")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--dir", default=os.environ.get("TOLVANE_BENCH_DIR", "/tmp"))
    a = ap.parse_args()
    tolvane = os.path.realpath(a.tolvane)
    mine = sorted(os.sched_getaffinity(0))
    cpu_sets = a.cpus or [str(mine[0]), ",".join(map(str, mine[:2])), "all"]

    base = os.path.join(a.dir, f"tolvane-bench-{ENTRIES}")
    lst, changed, old = base + ".lst", base + "-changed.lst", base + "-old.pin"
    for f in (lst, changed, old):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing: run build-bench/bench/update_bench once first")
    work = os.path.join(a.dir, "process-ratios")
    dirs = {}
    for name, packpin, source in (("C", "NO", lst), ("Cno", "NO", lst), ("Cyes", "YES", lst),
                                  ("U", "NO", changed)):
        d = os.path.join(work, name)
        os.makedirs(os.path.join(d, "home"), exist_ok=True)
        with open(os.path.join(d, "home", "TOLVANE.INI"), "w") as ini:
            ini.write(f"PACKPIN {packpin}\n")
        target = os.path.join(d, "L.LST")
        if os.path.exists(target):
            os.unlink(target)
        os.link(source, target)
        dirs[name] = d
    old_bytes = open(old, "rb").read()
    # Both lists as a file read back from the disk lies in the page cache (in large pieces): a
    # list just written in small pieces (update_bench's changed list) is held in small ones,
    # which take `wc -l` and us alike half as long again to read.
    for f in (lst, changed):
        fd = os.open(f, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(fd, 1 << 20):
            pass
        os.close(fd)

    def put_old_index():
        with open(os.path.join(dirs["U"], "L.PIN"), "wb", buffering=0) as f:
            for k in range(0, len(old_bytes), 262144):
                f.write(old_bytes[k:k + 262144])

    def run(argv, cpus, cwd=None, home=None):
        env = dict(os.environ)
        if home:
            env["TOLVANE_HOME"] = home
        # The disk settled first: the run before may have left megabytes to write, and this
        # run's flush would wait behind them.
        os.sync()
        t0 = time.monotonic()
        pid = os.fork()
        if pid == 0:
            try:
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 1)
                os.dup2(null, 2)
                if cwd:
                    os.chdir(cwd)
                if cpus is not None:
                    os.sched_setaffinity(0, cpus)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        _, status, ru = os.wait4(pid, 0)
        wall = (time.monotonic() - t0) * 1000
        if status != 0:
            sys.exit(f"{' '.join(argv)} failed (status {status})")
        return wall, (ru.ru_utime + ru.ru_stime) * 1000

    def first_compile(name, cpus):
        for old in ("L.PIN", "L.P_N"):
            path = os.path.join(dirs[name], old)
            if os.path.exists(path):
                os.unlink(path)
        return run([tolvane, "-C", "L.LST"], cpus, dirs[name], dirs[name] + "/home")

    def parse(spec):
        if spec == "all":
            return None
        out = set()
        for part in spec.split(","):
            lo, _, hi = part.partition("-")
            out.update(range(int(lo), int(hi or lo) + 1))
        return out

    def summary(values):
        v = sorted(values)
        return v[0], v[len(v) // 4], statistics.median(v)

    print(f"{tolvane}, {a.rounds} interleaved rounds, {ENTRIES:,}-entry list")
    for spec in cpu_sets:
        cpus = parse(spec)
        count = len(cpus) if cpus else os.cpu_count()
        steps = {
            "wc -l": lambda c: run(["wc", "-l", lst], c),
            "-C": lambda c: run([tolvane, "-C", "L.LST"], c, dirs["C"], dirs["C"] + "/home"),
            "first -C": lambda c: first_compile("Cno", c),
            "first -C YES": lambda c: first_compile("Cyes", c),
            "-U": lambda c: (put_old_index(),
                             run([tolvane, "-U", "L.LST"], c, dirs["U"], dirs["U"] + "/home"))[1],
        }
        for step in steps.values():  # each leaves its own index before the timed rounds
            step(cpus)
        times = {k: [] for k in steps}
        for _ in range(a.rounds):
            for k, step in steps.items():
                times[k].append(step(cpus))
        print(f"\n{count} processor{'s' if count != 1 else ''} ({spec}), ms:")
        s = {}
        for k, v in times.items():
            w, c = summary([x[0] for x in v]), summary([x[1] for x in v])
            s[k] = (w, c)
            print(f"  {k:15} wall {w[0]:7.1f} {w[1]:7.1f} {w[2]:7.1f}   "
                  f"processor {c[0]:7.1f} {c[1]:7.1f} {c[2]:7.1f}   (min, p25, median)")

        def ratio(top, bottom, kind):
            i = 0 if kind == "wall" else 1
            t, b = s[top][i], s[bottom][i]
            return " / ".join(f"{t[j] / b[j]:.2f}" for j in range(3))

        print(f"  compile / wc -l     wall {ratio('-C', 'wc -l', 'wall')}")
        print(f"  update / compile    wall {ratio('-U', '-C', 'wall')}   "
              f"processor {ratio('-U', '-C', 'cpu')}")
        print(f"  PACKPIN YES / NO    wall {ratio('first -C YES', 'first -C', 'wall')}   "
              f"processor {ratio('first -C YES', 'first -C', 'cpu')}")


if __name__ == "__main__":
    main()
