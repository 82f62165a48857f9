#!/usr/bin/env python3
"""Runs Windows gtest executables under wine, a few processes per executable.

Starting wine costs seconds, and one process per test case (as ctest runs them) pays that
hundreds of times. Each executable is split into shards by gtest's own sharding
(GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX: test i runs in shard i mod N), and the shards of all
executables run side by side. A case that did not pass (it failed, or its process ended before
it finished or before it started) runs once more, with the other such cases of its executable,
in a process of their own: on a busy machine wine now and then ends a test program before it
prints anything. A case that does not pass then fails the run.

    windows-gtest.py --jobs 3 --shards 3 --timeout 1800 --out DIR EXE...

Prints each failing case's output, a line per executable and a closing line in ctest's words
("N% tests passed, F tests failed out of T"), which scripts/test.sh's summary reads. Exits 1
when a case fails.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time
from pathlib import Path

RUN = re.compile(r"^\[ RUN      \] (\S+)")
PASSED = re.compile(r"^\[       OK \] (\S+) \(")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(")
# Cases per process in a retry: a filter of them must stay well inside Windows' command line.
RETRY_CHUNK = 100


def run_wine(exe, args, log, timeout, env=None):
    """Runs the executable under wine with its output in the log; returns its status (124 on
    timeout) and the seconds it took."""
    start = time.monotonic()
    with open(log, "wb") as out:
        try:
            status = subprocess.run(["wine", str(exe), *args], stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, timeout=timeout, env=env).returncode
        except subprocess.TimeoutExpired:
            out.write(f"\nwindows-gtest: ended after {timeout} s\n".encode())
            status = 124
    return status, time.monotonic() - start


def read_lines(log):
    return Path(log).read_bytes().decode("utf-8", "replace").replace("\r\n", "\n").split("\n")


def list_cases(exe, log, timeout):
    """The executable's cases as "Suite.Name", in gtest's order; None when it cannot list."""
    for _ in range(2):
        status, _ = run_wine(exe, ["--gtest_list_tests"], log, timeout)
        cases, suite = [], None
        for line in read_lines(log):
            text = line.split("#")[0].rstrip()
            if not text:
                continue
            if not line.startswith(" "):
                suite = text if text.endswith(".") else None
            elif suite is not None:
                cases.append(suite + text.strip())
        if status == 0 and cases:
            return cases
    return None


def outcomes(log):
    """What the log says of each case it started: 'passed', 'skipped' or 'failed' (a case that
    started and has no verdict did not finish), and each case's own lines."""
    result, output, current = {}, {}, None
    for line in read_lines(log):
        started = RUN.match(line)
        if started:
            current = started.group(1)
            result[current], output[current] = "failed", []
        if current is not None:
            output[current].append(line)
        for pattern, verdict in ((PASSED, "passed"), (SKIPPED, "skipped")):
            ended = pattern.match(line)
            if ended and ended.group(1) in result:
                result[ended.group(1)] = verdict
        if line.startswith("[       OK ]") or line.startswith("[  FAILED  ]") or line.startswith("[  SKIPPED ]"):
            current = None
    return result, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--shards", type=int, default=3, help="processes per executable")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds per process")
    parser.add_argument("--out", required=True, help="folder for the logs")
    parser.add_argument("executables", nargs="+")
    options = parser.parse_args()
    out = Path(options.out)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.log"):
        old.unlink()
    names = [Path(exe).stem for exe in options.executables]
    exes = dict(zip(names, options.executables))
    began = time.monotonic()

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        listed = dict(zip(names, pool.map(lambda n: list_cases(exes[n], out / f"{n}.list.log", 120), names)))

        # The shards of every executable, the largest executables' first.
        tasks = []
        for name in sorted(names, key=lambda n: -len(listed[n] or [])):
            count = min(options.shards, len(listed[name] or []))
            for index in range(count):
                env = dict(os.environ, GTEST_TOTAL_SHARDS=str(count), GTEST_SHARD_INDEX=str(index))
                log = out / f"{name}.shard{index}.log"
                tasks.append((name, log, pool.submit(run_wine, exes[name], ["--gtest_color=no"], log,
                                                     options.timeout, env)))
        verdicts = {name: {} for name in names}
        seconds = {name: 0.0 for name in names}
        first_output = {name: {} for name in names}
        for name, log, future in tasks:
            _, took = future.result()
            seconds[name] = max(seconds[name], took)
            result, output = outcomes(log)
            verdicts[name].update(result)
            first_output[name].update(output)

        # The cases that did not pass, once more.
        retries = []
        for name in names:
            again = [c for c in listed[name] or [] if verdicts[name].get(c) not in ("passed", "skipped")]
            for start in range(0, len(again), RETRY_CHUNK):
                chunk = again[start:start + RETRY_CHUNK]
                log = out / f"{name}.retry{start // RETRY_CHUNK}.log"
                retries.append((name, chunk, log, pool.submit(run_wine, exes[name],
                                                              ["--gtest_color=no", "--gtest_filter=" + ":".join(chunk)],
                                                              log, options.timeout)))
        retried = {name: [] for name in names}
        failed_output = {}
        for name, chunk, log, future in retries:
            future.result()
            result, output = outcomes(log)
            retried[name] += chunk
            for case in chunk:
                verdicts[name][case] = result.get(case, "not run")
                if verdicts[name][case] not in ("passed", "skipped"):
                    failed_output[(name, case)] = (first_output[name].get(case, []), output.get(case, []))

    total = failures = 0
    for name in names:
        if listed[name] is None:
            print(f"windows: {name}: cannot list its tests (log: {out / (name + '.list.log')})")
            for line in read_lines(out / f"{name}.list.log")[-20:]:
                print("    " + line)
            total, failures = total + 1, failures + 1
    for (name, case), (first, second) in sorted(failed_output.items()):
        print(f"windows: {name}: {case} did not pass twice")
        for attempt, lines in (("first run", first), ("second run", second)):
            print(f"--- {attempt}" + ("" if lines else ": the process ended before the case started"))
            for line in lines:
                print("    " + line)
    for name in names:
        if listed[name] is None:
            continue
        cases = listed[name]
        passed = sum(verdicts[name].get(c) == "passed" for c in cases)
        skipped = sum(verdicts[name].get(c) == "skipped" for c in cases)
        failed = len(cases) - passed - skipped
        again = len(retried[name])
        print(f"windows: {name}: {passed} passed, {skipped} skipped, {failed} failed of {len(cases)}"
              f" (longest process {seconds[name]:.0f} s" + (f"; {again} run again" if again else "") + ")")
        total, failures = total + len(cases), failures + failed
    print(f"windows: the test executables took {time.monotonic() - began:.0f} s")
    percent = 100 if total == 0 else (100 * (total - failures)) // total
    print(f"{percent}% tests passed, {failures} tests failed out of {total}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
