"""Processes as /proc shows them, named so that a reused pid is never taken for the process it was:
a process is its pid and its start time (clock ticks since boot, field 22 of /proc/PID/stat)."""

import os
import signal
import time
from typing import Iterable, NamedTuple, Optional


def _stat_fields(pid: int) -> Optional[list[str]]:
    """The fields of /proc/PID/stat after the command name, from the state on; None when there is no
    such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except (OSError, ValueError):
        return None
    # The command name may hold spaces and parentheses; it ends at the last ')'.
    fields = text.rsplit(")", 1)[-1].split()
    return fields or None


def state(pid: int) -> Optional[str]:
    """The state letter (R, S, Z, ...), or None when there is no such process."""
    fields = _stat_fields(pid)
    return fields[0] if fields else None


def start_time(pid: int) -> Optional[int]:
    """The start time of a live, non-zombie process; None otherwise."""
    fields = _stat_fields(pid)
    if not fields or fields[0] in ("Z", "X") or len(fields) < 20:
        return None
    return int(fields[19])


def parent(pid: int) -> Optional[int]:
    fields = _stat_fields(pid)
    return int(fields[1]) if fields and len(fields) > 1 else None


def is_alive(pid: int, start: Optional[int] = None) -> bool:
    """Whether pid is alive and not a zombie, and, when start is given, still the process that started
    then."""
    now = start_time(pid)
    return now is not None and (start is None or now == start)


def environment_has(pid: int, entry: str) -> bool:
    """Whether the process's environment holds entry ("NAME=value") as one of its strings."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return entry.encode() in f.read().split(b"\0")
    except OSError:
        return False


def executable(pid: int) -> Optional[str]:
    try:
        return os.path.realpath(f"/proc/{pid}/exe", strict=True)
    except OSError:
        return None


def all_pids() -> list[int]:
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def with_environment(entry: str) -> list[int]:
    """Pids of the live processes whose environment holds entry."""
    return [pid for pid in all_pids() if environment_has(pid, entry) and is_alive(pid)]


def ancestors(pid: Optional[int] = None) -> list[int]:
    """pid (default: this process) and every process above it."""
    chain = []
    current = os.getpid() if pid is None else pid
    while current and current not in chain:
        chain.append(current)
        current = parent(current)
    return chain


class Process(NamedTuple):
    pid: int
    start: int

    @classmethod
    def of(cls, pid: int) -> Optional["Process"]:
        start = start_time(pid)
        return None if start is None else cls(pid, start)

    def alive(self) -> bool:
        return is_alive(self.pid, self.start)

    def signal(self, number: int) -> None:
        if self.alive():
            try:
                os.kill(self.pid, number)
            except OSError:
                pass


def wait_gone(processes: Iterable[Process], timeout: float) -> bool:
    """Waits up to timeout seconds until none of processes is alive; whether none is."""
    processes = list(processes)
    deadline = time.monotonic() + timeout
    while any(p.alive() for p in processes):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True


def stop(processes: Iterable[Process], grace: float = 3) -> None:
    """SIGTERM, and SIGKILL for those still there after grace seconds."""
    processes = list(processes)
    for process in processes:
        process.signal(signal.SIGTERM)
    if not wait_gone(processes, grace):
        for process in processes:
            process.signal(signal.SIGKILL)
        wait_gone(processes, 2)


def wait_exit(process: Process, poll: float = 0.5) -> None:
    """Returns once process has ended, however it ended: at once through a pidfd where there is one."""
    try:
        descriptor = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        descriptor = None
    try:
        if descriptor is not None and process.alive():
            import select
            poller = select.poll()
            poller.register(descriptor, select.POLLIN)
            # The pid may have been reused between the check and the open; the start time settles it.
            while process.alive() and not poller.poll(poll * 1000):
                pass
        while process.alive():
            time.sleep(poll)
    finally:
        if descriptor is not None:
            os.close(descriptor)


def command_name(pid: int) -> Optional[str]:
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def descendants(pid: int) -> list[int]:
    """pid and every live process below it, parents before their children."""
    children: dict[int, list[int]] = {}
    for child in all_pids():
        above = parent(child)
        if above is not None:
            children.setdefault(above, []).append(child)
    found, todo = [], [pid]
    while todo:
        current = todo.pop(0)
        if is_alive(current):
            found.append(current)
        todo.extend(sorted(children.get(current, [])))
    return found
