"""The program's main loop waits on no peer: its windows and the comments go on while a local process
holds connections to the single-instance socket open without a word."""

import os
import socket
import threading
import time

from scene import acknowledged, authenticated, screens_in_order, switch

SILENCE_SECONDS = 40


class SilentPeer:
    """Keeps a connection to the program's single-instance socket open at all times, sending nothing:
    when the program drops one, the next is opened at once. Counts the connections dropped."""

    def __init__(self):
        self.path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "quillorbit", "Quillorbit.sock")
        self.dropped = 0
        self.answered = b""
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._hold, daemon=True)
        self.thread.start()

    def _hold(self):
        while not self.stopping.is_set():
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.connect(self.path)
                peer.settimeout(0.2)
                while not self.stopping.is_set():
                    try:
                        chunk = peer.recv(64)
                    except socket.timeout:
                        continue
                    except ConnectionResetError:
                        chunk = b""
                    self.answered += chunk
                    if not chunk:
                        self.dropped += 1
                        break

    def stop(self):
        self.stopping.set()
        self.thread.join(5)


def test_comments_are_acknowledged_on_time_while_a_silent_peer_holds_the_instance_socket(logged_in, service):
    program = logged_in
    acknowledged(service, program, "先来", "before")
    conn = authenticated(service)[-1]["conn"]
    peer = SilentPeer()
    try:
        started = time.monotonic()
        sent = service.inject(text="弹幕 {n}", count=2 * SILENCE_SECONDS, rate=2)["uuids"]
        # The windows answer meanwhile: a screen's switch opens its display window at once.
        time.sleep(3)
        screens = screens_in_order()
        program.click(switch(1))
        program.wait_for_displays(screens[:2], timeout=20)
        service.wait_for(lambda s: set(sent) <= {a["uuid"] for a in s.records("ack")}, timeout=SILENCE_SECONDS + 30,
                         message="not every comment was acknowledged")
        time.sleep(max(0.0, SILENCE_SECONDS - (time.monotonic() - started)))
    finally:
        peer.stop()

    sent_at = {c["uuid"]: c["time"] for c in service.records("comment") if c["uuid"] in sent}
    acked_at = {a["uuid"]: a["time"] for a in service.records("ack") if a["uuid"] in sent}
    # A main loop held by the peer would hold them for as long as the silence lasts; a busy machine
    # delays some by a few seconds.
    late = {uuid: round(acked_at[uuid] - sent_at[uuid], 2) for uuid in sent if acked_at[uuid] - sent_at[uuid] > 10}
    assert not late, f"acknowledged more than 10 s after they were sent: {late}"
    # Every ping of the service was answered on time: none is more than one ping behind.
    pings = [r for r in service.records("feed-out") if r["conn"] == conn and r["message"].get("type") == "ping"]
    pongs = [r for r in service.records("feed-in") if r["conn"] == conn and r.get("type") == "pong"]
    assert len(pings) >= SILENCE_SECONDS // 2 - 2 and len(pongs) >= len(pings) - 1, (len(pings), len(pongs))
    # The program dropped the silent connections one after another, unanswered.
    assert peer.dropped >= SILENCE_SECONDS // 4 and peer.answered == b"", (peer.dropped, peer.answered)
