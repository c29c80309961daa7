"""Samples files of the oracle's matrix, made here in the layout --samples
writes, so that each replays to the same report every time: the ways take
turns block by block, every CPU's thread in step, each sleep's end on the
thread's own clock.

Each recording is made from a plan: the ways (None for the test run's own
Sleep, whose file names none), the CPUs (None without --cpus), the runs and
the rows, and how each way sleeps. The sleeps come from a seeded generator,
so a case is the same bytes on every machine.
"""
import random

HEADER = "run,request_ms,index,duration_ns,ended_ns,cpu"
MS = 1000000

# The ways of sleeping each platform's program names.
WAYS = {
    "Linux": {"compare": ["sleep", "deadline", "timerfd"], "two": ["sleep", "timerfd"]},
    "Windows": {"compare": ["sleep", "waitable", "high-resolution"], "two": ["sleep", "waitable"]},
}


def request_text(request_ns):
    """A request in ms as the program writes it: no trailing zeros."""
    whole, rest = divmod(request_ns, MS)
    return str(whole) if rest == 0 else "%d.%s" % (whole, ("%06d" % rest).rstrip("0"))


def block_sizes(count):
    """A row's turns: a tenth of it each, at least 5 and at most 10000."""
    size = max(5, min(10000, count // 10))
    sizes = []
    while count > 0:
        sizes.append(min(size, count))
        count -= sizes[-1]
    return sizes


class Sleeper:
    """How one way sleeps on one CPU: a lateness around `late_us`, a spike
    of `spike_ms` once in `spike_every` sleeps, and an early end once in
    `early_every` (0: never)."""

    def __init__(self, late_us, spread_us, spike_every=0, spike_ms=0.0, early_every=0):
        self.late_us, self.spread_us = late_us, spread_us
        self.spike_every, self.spike_ms, self.early_every = spike_every, spike_ms, early_every

    def duration(self, rng, request_ns):
        if self.early_every and rng.randrange(self.early_every) == 0:
            return max(0, request_ns - rng.randrange(1, 400000))
        ns = request_ns + int(self.late_us * 1000) + rng.randrange(int(self.spread_us * 1000) + 1)
        if self.spike_every and rng.randrange(self.spike_every) == 0:
            ns += int(self.spike_ms * MS * (0.5 + rng.random()))
        return ns


def make(plan, seed):
    """The samples file of `plan`, as text."""
    rng = random.Random(seed)
    ways = plan["ways"]
    cpus = plan.get("cpus")
    sleepers = plan["sleepers"]
    lines = [("mechanism," if ways else "") + ("thread_cpu," if cpus else "") + HEADER]
    threads = cpus if cpus else [None]
    clock = {thread: 0 for thread in threads}  # each thread's time since the measurement began
    woke = {thread: (thread if thread is not None else 3) for thread in threads}
    cpu_known = plan.get("cpu_known", True)
    for run in range(1, plan["runs"] + 1):
        for request_ns, count in plan["rows"]:
            index = {(way, thread): 0 for way in (ways or [None]) for thread in threads}
            for size in block_sizes(count) if ways and len(ways) > 1 else [count]:
                for way in ways or [None]:
                    for thread in threads:
                        sleeper = sleepers(way, thread, request_ns)
                        start = clock[thread]
                        for _ in range(size):
                            index[(way, thread)] += 1
                            ns = sleeper.duration(rng, request_ns)
                            start += ns + rng.randrange(200, 900)
                            # An unpinned thread moves now and then.
                            if thread is None and rng.randrange(40) == 0:
                                woke[thread] = rng.choice([0, 1, 2, 3])
                            prefix = (way + "," if ways else "") + ("%d," % thread if cpus else "")
                            lines.append("%s%d,%s,%d,%d,%d,%s" % (
                                prefix, run, request_text(request_ns), index[(way, thread)], ns, start,
                                woke[thread] if cpu_known else ""))
                        clock[thread] = start
                # Every series begins on all the threads together.
                latest = max(clock.values())
                for thread in threads:
                    clock[thread] = latest + rng.randrange(5000, 20000)
    return "\n".join(lines) + "\n"


def idle(way, _cpu, _request=None):
    """An idle machine's ways: the relative sleep and the deadline slowed by
    the timer slack, a timerfd not; the loaded twins a little later, with
    spikes."""
    base = way.replace("-loaded", "") if way else "sleep"
    late = {"sleep": 62, "deadline": 58, "timerfd": 8, "waitable": 480, "high-resolution": 120}[base]
    if way and way.endswith("-loaded"):
        return Sleeper(late + 15, 30, spike_every=40, spike_ms=3.0)
    return Sleeper(late, 25, spike_every=400, spike_ms=1.5)


def hogged(cpu):
    """Every CPU idle but the second, whose sleeps a hog delays by ms."""
    def sleeper(way, thread, _request):
        if thread == cpu and not (way or "").endswith("-loaded"):
            return Sleeper(60, 20, spike_every=20, spike_ms=4.0)
        return idle(way, thread)
    return sleeper


def steady_5ms(way, cpu, request):
    """As idle, but the 5 ms row sleeps within 0.1 us of one length, loaded
    0.15 us shorter than idle: a shift below what three decimals show."""
    if request == 5 * MS:
        return Sleeper(62.0 if way.endswith("-loaded") else 62.15, 0.1)
    return idle(way, cpu)


DEFAULT_ROWS = [(1 * MS, 1000), (5 * MS, 200), (50 * MS, 20)]


def matrix(os_name):
    """The replayed cases, each a name and its plan. A replay measures
    nothing, so its CPUs need not be this machine's."""
    ways = WAYS[os_name]
    loaded = lambda names: [n for name in names for n in (name, name + "-loaded")]
    four = [0, 1, 2, 3]
    return [
        ("plain", {"ways": None, "runs": 1, "rows": DEFAULT_ROWS,
                   "sleepers": lambda w, c, r: Sleeper(62, 25, spike_every=300, spike_ms=1.5, early_every=150)}),
        ("compare", {"ways": ways["compare"], "runs": 1, "rows": DEFAULT_ROWS, "sleepers": idle}),
        ("load", {"ways": loaded(["sleep"]), "runs": 1, "rows": DEFAULT_ROWS, "sleepers": steady_5ms}),
        ("cpus", {"ways": ["sleep"], "cpus": four, "runs": 1, "rows": [(1 * MS, 1000), (5 * MS, 200)],
                  "sleepers": hogged(four[1])}),
        ("cpus-load", {"ways": loaded(["sleep"]), "cpus": four[:2], "runs": 1, "rows": [(1 * MS, 600)],
                       "sleepers": idle}),
        ("cpus-compare", {"ways": ways["compare"], "cpus": four[:2], "runs": 1,
                          "rows": [(1 * MS, 600), (16666667, 60)], "sleepers": hogged(four[0])}),
        ("mechanisms", {"ways": ways["two"], "runs": 1, "rows": [(2670000, 1000), (16670000, 120)],
                        "sleepers": idle}),
        # The way of the longest name, idle and loaded: its figures of
        # thousands of ms and its name share a table.
        ("requests", {"ways": loaded([max(ways["compare"], key=len)]), "runs": 1, "cpu_known": False,
                      "rows": [(1, 3000), (16666667, 120), (1000 * MS, 12), (60000 * MS, 3)],
                      "sleepers": lambda w, c, r: Sleeper(70, 60, spike_every=50, spike_ms=2.0)}),
        ("tallied", {"ways": ["sleep"], "runs": 1, "rows": [(50000, 60000), (1 * MS, 150)],
                     "sleepers": lambda w, c, r: Sleeper(55, 40, spike_every=500, spike_ms=1.0, early_every=2000)}),
        ("runs", {"ways": None, "runs": 3, "rows": [(1 * MS, 400), (5 * MS, 100), (50 * MS, 20)],
                  "sleepers": lambda w, c, r: Sleeper(62, 25, spike_every=200, spike_ms=1.5)}),
    ]
