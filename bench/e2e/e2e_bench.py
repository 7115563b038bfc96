"""The whole road, measured: the real program on the test desktop against the development service.

Run it through bench/e2e/run (which starts the desktop with two screens); see bench/README.md.
For each display page it logs in automatically, opens both screens, measures idle wake-ups and memory,
then injects comments at the asked rates and bursts and reports, per scenario: comments/s acknowledged
by both screens, acknowledgement latency p50/p99 (service send to service receipt of the ack), the
display page's frames per second (its own count of animation frames) beside the frames that reached X
(XDamage on each display window) and the live lines the page had on screen, CPU seconds and peak PSS
per process, and the load average. A soak (--soak-minutes) reports crashes, PSS every minute and the
comments acknowledged per screen, appending each minute to --soak-report as it goes.
"""

import argparse
import json
import os
import re
import signal
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "e2e", "lib"), os.path.join(ROOT, "tests", "e2e", "pages"),
                os.path.join(ROOT, "scripts", "lib")]

import client  # noqa: E402
import desktop  # noqa: E402
import processes  # noqa: E402
from scene import DISPLAY_TITLE, VIEWER, Program, Service, settings_text, switch  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
REPORT = {"message": {"type": "report"}, "user": {}}


# --- processes ----------------------------------------------------------------------------------

def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def descendants(pid):
    """pid and every process below it, as {pid: name}; WebKit's helpers may sit under bwrap."""
    found = {}
    for current in processes.descendants(pid):
        comm = processes.command_name(current) or "?"
        if comm not in ("bwrap", "xdg-dbus-proxy"):
            found[current] = comm
    return found


def ours(host):
    """{label: pid}: the host and its WebKit processes (several web processes get numbered labels)."""
    labels = {}
    for pid, name in sorted(descendants(host).items()):
        label = "host" if pid == host else name
        n = 2
        while label in labels:
            label, n = f"{name}#{n}", n + 1
        labels[label] = pid
    return labels


def cpu_seconds(pid):
    stat = _read(f"/proc/{pid}/stat")
    if not stat:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def pss_mb(pid):
    text = _read(f"/proc/{pid}/smaps_rollup") or ""
    match = re.search(r"^Pss:\s+(\d+) kB", text, re.M)
    return int(match.group(1)) / 1024 if match else None


def per_thread(pid, measure):
    """{thread name (tid): measure(status text, stat fields)} for every thread of pid."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        stat = _read(f"/proc/{pid}/task/{tid}/stat")
        status = _read(f"/proc/{pid}/task/{tid}/status")
        if stat and status:
            name = stat[stat.find("(") + 1:stat.rfind(")")]
            found[f"{name} ({tid})"] = measure(status, stat.rsplit(")", 1)[1].split())
    return found


def switches_per_thread(pid):
    """{thread: voluntary + involuntary context switches}: each is a wake-up."""
    return per_thread(pid, lambda status, _: sum(
        int(v) for v in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s+(\d+)", status, re.M)))


def cpu_per_thread(pid):
    """{thread: CPU seconds}."""
    return per_thread(pid, lambda _, fields: (int(fields[11]) + int(fields[12])) / TICK)


def busiest_threads(before, after, seconds, top=8):
    """{process: thread: percent of a core} of the threads that used most CPU between two snapshots."""
    used = {}
    for label, threads in after.items():
        for thread, value in threads.items():
            spent = value - before.get(label, {}).get(thread, 0)
            if spent > 0:
                used[f"{label}: {thread}"] = spent
    return {t: round(v * 100 / seconds, 1) for t, v in sorted(used.items(), key=lambda i: -i[1])[:top]}


def load_average():
    return tuple(float(v) for v in (_read("/proc/loadavg") or "0 0 0").split()[:3])


class Sampler:
    """Samples PSS of our processes every interval in the background and keeps the peaks."""

    def __init__(self, processes, interval=0.5):
        self.processes = processes
        self.peak = {}
        self.last = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(interval,), daemon=True)
        self._thread.start()

    def _run(self, interval):
        while not self._stop.is_set():
            self.sample()
            self._stop.wait(interval)

    def sample(self):
        for label, pid in self.processes.items():
            value = pss_mb(pid)
            if value is not None:
                self.last[label] = value
                self.peak[label] = max(self.peak.get(label, 0), value)

    def stop(self):
        self._stop.set()
        self._thread.join()
        self.sample()
        return self.peak


# --- what reaches the screen -----------------------------------------------------------------------

class PresentedFrames:
    """Counts the frames that reach X on each of the given windows: with the non-empty report level,
    XDamage reports once when a window's damage becomes non-empty; the counter subtracts it at once, so
    the next frame drawn reports again. Frames drawn faster than the counter reads them count once."""

    def __init__(self, windows):
        from Xlib import X, display as xdisplay
        from Xlib.ext import damage
        self._display = xdisplay.Display()
        if not self._display.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._display.damage_query_version()
        self._event = self._display.extension_event.DamageNotify
        self._none = X.NONE
        self.counts = {}
        self._damage = {}
        for window in windows:
            self._damage[self._display.create_resource_object("window", window).damage_create(
                damage.DamageReportNonEmpty)] = window
            self.counts[window] = 0
        self._display.flush()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        import select
        while not self._stop.is_set():
            if not self._display.pending_events():
                select.select([self._display.fileno()], [], [], 0.2)
            while self._display.pending_events():
                event = self._display.next_event()
                if event.type == self._event and event.damage in self._damage:
                    self.counts[self._damage[event.damage]] += 1
                    self._display.damage_subtract(event.damage, self._none, self._none)
            self._display.flush()

    def snapshot(self):
        return dict(self.counts)

    def stop(self):
        self._stop.set()
        self._thread.join()
        self._display.close()


# --- the service's record -------------------------------------------------------------------------

class Record:
    """Reads the service's record incrementally."""

    def __init__(self, service):
        self.service = service
        self.seq = 0

    def skip(self):
        self.read()

    def read(self):
        lines = self.service.get(f"/dev/log?since={self.seq}").splitlines()
        records = [json.loads(line) for line in lines if line.strip()]
        if records:
            self.seq = records[-1]["seq"]
        return records


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


# --- one run of the program -----------------------------------------------------------------------

class Session:
    def __init__(self, service, screens, env):
        self.service = service
        self.screens = screens
        client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
        os.environ.update(env)
        started = time.monotonic()
        self.program = Program(service)
        self.startup = time.monotonic() - started
        self.record = Record(service)
        # The login page opens the first screen by itself; open the others by their switches.
        for index in range(1, screens):
            time.sleep(1.0)
            self.program.click(switch(index))
        desktop.wait_until(lambda: len(self.program.display_windows()) == screens, timeout=30,
                           message="the display windows did not open")
        self.processes = ours(self.program.pid)
        self._warm_up()
        # The display windows in screen order, for the frames that reach X.
        windows = desktop.find_windows(title=f"^{DISPLAY_TITLE}$", pid=self.program.pid)
        self.windows = sorted(windows, key=lambda w: tuple(desktop.window_geometry(w) or (0, 0, 0, 0))[:2])
        self.presented = PresentedFrames(self.windows)

    def _warm_up(self):
        """Until every screen's page acknowledges: a page that has not set its onmessage misses comments."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            uuid = self.service.inject(text="预热")["uuids"][0]
            end = time.monotonic() + 2
            while time.monotonic() < end:
                acks = [r for r in self.record.read() if r["kind"] == "ack" and r["uuid"] == uuid]
                if len(acks) >= self.screens:
                    time.sleep(1)
                    self.record.skip()
                    return
                time.sleep(0.1)
        console = [m for m in self.program.console() if m != "[object Object]" and not re.fullmatch(r"\d+; \d+", m)]
        self.program.stop()
        raise TimeoutError(f"the display pages never acknowledged; console: {console[-10:]}")

    def frames(self, raw=False):
        """[(frames, ms)] per page as the display pages report them on the console, if they do; with
        raw, [(live lines, queued lines)]."""
        before = len(self.program.console())
        self.service.inject(data=REPORT)
        reports = []
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and len(reports) < self.screens:
            reports = [m for m in self.program.console()[before:] if m.startswith("display frames ")]
            time.sleep(0.05)
        fields = slice(4, 6) if raw else slice(2, 4)
        # One report per screen: a late answer to an earlier report can come in too.
        return [tuple(int(v) for v in m.split()[fields]) for m in reports[:self.screens]]

    def wait_until_empty(self, timeout=60):
        """Until no page reports a live or queued line (pages that do not report: a full flight's time)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            reports = self.frames(raw=True)
            if not reports:
                time.sleep(min(20, max(0, deadline - time.monotonic())))
                return
            if all(live == 0 and queued == 0 for live, queued in reports):
                return
            time.sleep(1)

    def idle(self, seconds):
        """Wake-ups per second per thread over seconds, and PSS, with nothing to show."""
        self.wait_until_empty()
        time.sleep(2)
        before = {label: switches_per_thread(pid) for label, pid in self.processes.items()}
        time.sleep(seconds)
        after = {label: switches_per_thread(pid) for label, pid in self.processes.items()}
        threads = {}
        for label in after:
            for thread, count in after[label].items():
                rate = (count - before[label].get(thread, count)) / seconds
                if rate > 0:
                    threads[f"{label}: {thread}"] = rate
        return {"wakeups_per_s": round(sum(threads.values()), 1),
                "by_process": {label: round(sum(r for t, r in threads.items() if t.startswith(label + ":")), 1)
                               for label in self.processes},
                "top_threads": {t: round(r, 1) for t, r in sorted(threads.items(), key=lambda i: -i[1])[:8]},
                "pss_mb": {label: round(pss_mb(pid) or 0, 1) for label, pid in self.processes.items()}}

    def scenario(self, count, rate, timeout):
        """Injects count comments at rate (0: all at once) and waits until both screens acknowledged them."""
        self.wait_until_empty(timeout=180)  # what an earlier scenario left must not count here
        frames_before = self.frames()
        presented_before, presented_at = self.presented.snapshot(), time.monotonic()
        live_samples = []
        last_live = time.monotonic()
        self.record.skip()
        cpu_before = {label: cpu_seconds(pid) for label, pid in self.processes.items()}
        threads_before = {label: cpu_per_thread(pid) for label, pid in self.processes.items()}
        sampler = Sampler(self.processes)
        started = time.monotonic()
        answer = self.service.inject(text="弹幕 {n} 来了", count=count, rate=rate)
        wanted = set(answer["uuids"])
        sent, acks = {}, {}
        last_progress = time.monotonic()
        while time.monotonic() - started < timeout and time.monotonic() - last_progress < 30:
            for r in self.record.read():
                if r["kind"] == "comment" and r["uuid"] in wanted:
                    sent[r["uuid"]] = r["time"]
                elif r["kind"] == "ack" and r["uuid"] in wanted:
                    acks.setdefault(r["uuid"], []).append(r["time"])
                    last_progress = time.monotonic()
            if len(sent) == count and all(len(acks.get(u, ())) >= self.screens for u in wanted):
                break
            if time.monotonic() - last_live >= 2:
                last_live = time.monotonic()
                live_samples.append(self.frames(raw=True))
            time.sleep(0.2)
        elapsed = time.monotonic() - started
        peak = sampler.stop()
        threads_after = {label: cpu_per_thread(pid) for label, pid in self.processes.items()}
        cpu = {label: round(cpu_seconds(pid) - cpu_before[label], 2) for label, pid in self.processes.items()
               if cpu_seconds(pid) is not None and cpu_before[label] is not None}
        frames_after = self.frames()
        presented_after, presented_span = self.presented.snapshot(), time.monotonic() - presented_at
        presented = [round((presented_after[w] - presented_before[w]) / presented_span, 1) for w in self.windows]
        # Live lines per page report (in the order the pages answered), over the run.
        live = []
        for index in range(min(self.screens, max((len(r) for r in live_samples), default=0))):
            values = [r[index][0] for r in live_samples if len(r) > index]
            live.append({"mean": round(sum(values) / len(values)), "max": max(values)})

        complete = [u for u in wanted if len(acks.get(u, ())) >= self.screens and u in sent]
        latencies = [(t - sent[u]) * 1000 for u in wanted if u in sent for t in acks.get(u, ())]
        first_sent = min(sent.values()) if sent else 0
        last_ack = max((max(acks[u]) for u in complete), default=first_sent)
        span = last_ack - first_sent
        fps = []
        for (f0, t0), (f1, t1) in zip(frames_before, frames_after):
            fps.append(round((f1 - f0) * 1000 / (t1 - t0), 1) if t1 > t0 else None)
        return {"count": count, "rate": rate, "acknowledged_by_all": len(complete), "acks": sum(map(len, acks.values())),
                "all_acknowledged_after_s": round(span, 2) if len(complete) == count else None,
                "acknowledged_per_s": round(len(complete) / span, 1) if span > 0 else None,
                "latency_ms_p50": round(percentile(latencies, 50) or 0, 1),
                "latency_ms_p99": round(percentile(latencies, 99) or 0, 1),
                "fps_per_screen": fps, "presented_fps_per_screen": presented, "live_lines_per_screen": live,
                "cpu_s": cpu,
                "cpu_percent_of_core": {k: round(v * 100 / elapsed, 1) for k, v in cpu.items()},
                "peak_pss_mb": {k: round(v, 1) for k, v in peak.items()},
                "busiest_threads_percent": busiest_threads(threads_before, threads_after, elapsed),
                "load": load_average(), "seconds": round(elapsed, 1)}

    def soak(self, minutes, rate, report=None):
        """rate comments/s for minutes. Every minute: PSS per process and in all, the ends of processes
        so far (a relaunched program is followed), and how many comments were sent and acknowledged by
        how many screens; once more after the screens are empty. Each sample is appended to report (JSON
        lines) as it is taken, so that a run cut short keeps what it measured."""
        samples = []
        count = int(minutes * 60 * rate)
        self.record.skip()
        started = time.monotonic()
        host = self.program.pid
        web = {pid for label, pid in self.processes.items() if label.startswith("WebKitWebProces")}
        ends, relaunches, unread = [], 0, 0
        sent, acked = set(), {}

        def write(sample):
            samples.append(sample)
            print(json.dumps(sample, ensure_ascii=False), flush=True)
            if report:
                with open(report, "a") as f:
                    f.write(json.dumps(sample, ensure_ascii=False) + "\n")

        def take(t):
            nonlocal host, web, relaunches, unread
            # The service answers slowly on a loaded machine once its record is long: a read that times
            # out is taken up again at the next sample, from where the last one ended.
            try:
                records = self.record.read()
                unread = 0
            except OSError as e:
                records, unread = [], unread + 1
                print(f"the service's record could not be read: {e}", flush=True)
            for r in records:
                if r["kind"] == "comment":
                    sent.add(r["uuid"])
                elif r["kind"] == "ack":
                    acked[r["uuid"]] = acked.get(r["uuid"], 0) + 1
            if not os.path.exists(f"/proc/{host}"):
                ends.append({"t": t, "host_gone": host})
                others = [pid for pid in client.running_instances() if pid != host]
                if others:
                    host, relaunches = others[0], relaunches + 1
            self.processes = ours(host)
            now_web = {pid for label, pid in self.processes.items() if label.startswith("WebKitWebProces")}
            for pid in sorted(web - now_web):
                ends.append({"t": t, "web_process_gone": pid})
            web = now_web
            pss = {label: round(pss_mb(pid) or 0, 1) for label, pid in self.processes.items()}
            by_screens = {}
            for uuid in sent:
                n = min(acked.get(uuid, 0), self.screens)
                by_screens[n] = by_screens.get(n, 0) + 1
            write({"t": t, "pss_mb": pss, "pss_total_mb": round(sum(pss.values()), 1),
                   "sent": len(sent), "acks": sum(acked.values()),
                   "acknowledged_by_screens": {str(k): v for k, v in sorted(by_screens.items())},
                   "web_process_ends_logged": self.program.client.stderr().count("the web process ended"),
                   "process_ends": ends, "relaunches": relaunches, "unread_samples": unread, "load": load_average()})

        write({"soak": {"minutes": minutes, "rate": rate, "screens": self.screens, "host": host,
                        "env": {k: v for k, v in os.environ.items()
                                if k.startswith(("QUILLORBIT_RENDERING", "WEBKIT_", "LP_", "GALLIUM"))},
                        "started": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}})
        take(0)
        # A minute's comments at a time: the service takes at most 100,000 in one request.
        injected = 0
        next_minute = 60
        while time.monotonic() - started < minutes * 60:
            if injected < count:
                chunk = min(count - injected, int(60 * rate))
                try:
                    self.service.inject(text="长跑 {n}", count=chunk, rate=rate)
                    injected += chunk
                except OSError as e:
                    print(f"the service did not take the next minute's comments: {e}", flush=True)
            time.sleep(max(0, started + next_minute - time.monotonic()))
            take(round(time.monotonic() - started))
            next_minute += 60
        time.sleep(20)
        take("empty")
        return samples

    def recovery(self, timeout=120):
        """Ends the web process (SIGKILL) and measures until a comment is acknowledged by every screen
        again, in the instance that the program starts in its place."""
        web = [pid for label, pid in self.processes.items() if label.startswith("WebKitWebProces")]
        self.record.skip()
        killed = time.time()
        os.kill(web[0], signal.SIGKILL)
        acks = {}
        deadline = time.monotonic() + timeout
        attempt = 0
        while time.monotonic() < deadline:
            uuid = f"recovery-{attempt}"
            attempt += 1
            self.service.inject(text="恢复", uuid=uuid)
            end = time.monotonic() + 0.5
            while time.monotonic() < end:
                for r in self.record.read():
                    if r["kind"] == "ack":
                        acks.setdefault(r["uuid"], []).append(r["time"])
                done = [max(t) for u, t in acks.items() if len(t) >= self.screens]
                if done:
                    return {"every_screen_acknowledging_after_s": round(min(done) - killed, 2), "load": load_average()}
                time.sleep(0.05)
        return {"every_screen_acknowledging_after_s": None, "load": load_average()}

    def stop(self):
        self.presented.stop()
        self.program.stop()


SCENARIOS = {
    "rate10": (100, 10), "rate100": (1000, 100), "rate1000": (5000, 1000),
    "burst2000": (2000, 0), "burst10000": (10000, 0),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", default="monitor,minimal", help="display pages to run (monitor, minimal, lines)")
    parser.add_argument("--scenarios", default=",".join(SCENARIOS), help=f"of {', '.join(SCENARIOS)}")
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--soak-minutes", type=float, default=0, help="then a long run at --soak-rate")
    parser.add_argument("--soak-rate", type=float, default=50)
    parser.add_argument("--soak-report", help="append the soak's samples there (JSON lines) as they come")
    parser.add_argument("--timeout", type=float, default=180, help="per scenario, seconds")
    parser.add_argument("--recovery", action="store_true",
                        help="last, end the web process and measure until every screen acknowledges again")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program (repeatable)")
    parser.add_argument("--json", help="also write the results there")
    args = parser.parse_args()
    env = dict(item.split("=", 1) for item in args.env)
    results = {"env": env, "pages": {}}
    for page in args.pages.split(","):
        client.stop_every_instance()
        service = Service(display_page=page)
        session = None
        try:
            for attempt in range(3):
                try:
                    session = Session(service, len(desktop.monitors()), env)
                    break
                except TimeoutError as e:
                    # Now and then a display page comes up without its script object; start again.
                    print(f"[{page}] {e}", flush=True)
                    client.stop_every_instance()
            else:
                raise TimeoutError("the program never showed both screens")
            print(f"[{page}] the program's standard error: {session.program.client.stderr_path}", flush=True)
            out = {"startup_to_login_window_s": round(session.startup, 3), "processes": session.processes,
                   "idle": session.idle(args.idle_seconds)}
            print(f"[{page}] idle: {json.dumps(out['idle'], ensure_ascii=False)}", flush=True)
            for name in filter(None, args.scenarios.split(",")):
                count, rate = SCENARIOS[name]
                out[name] = session.scenario(count, rate, args.timeout)
                print(f"[{page}] {name}: {json.dumps(out[name], ensure_ascii=False)}", flush=True)
                time.sleep(2)
            if args.soak_minutes:
                out["soak"] = session.soak(args.soak_minutes, args.soak_rate, args.soak_report)
            out["idle_after"] = session.idle(args.idle_seconds)
            print(f"[{page}] idle after: {json.dumps(out['idle_after'], ensure_ascii=False)}", flush=True)
            if args.recovery:
                out["recovery"] = session.recovery()
                print(f"[{page}] recovery: {json.dumps(out['recovery'])}", flush=True)
            results["pages"][page] = out
        finally:
            if session:
                session.stop()
            # The instance that a recovery started, too.
            client.stop_every_instance()
            service.stop()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
