#!/usr/bin/python3
"""How fast the feed page's forward reaches two display pages, in the real program.

Run on a test desktop with two monitors, after building:
    scripts/test-desktop run --monitor 1920x1080+0+0:primary --monitor 1280x1024+1920+0 -- \\
        /usr/bin/python3 bench/relay/relay_bench.py [build/bin/quillorbit]
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
os.environ.setdefault("QUILLORBIT_BIN", sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "quillorbit"))

import client  # noqa: E402
import desktop  # noqa: E402

ROUNDS = 5
FORWARDS = 20000

DISPLAY_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-大屏幕</title></head><body><script>
var count = 0;
quillorbit.websocket.onmessage = function (data, uuid) { ++count; };
(function ready() { if (!quillorbit.websocket.ack("ready")) setTimeout(ready, 100); })();
</script></body></html>"""

FEED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body><script>
var ready = 0;
function round(n) {
  var data = { message: { type: "comment", content: "一条弹幕 a comment of some length", color: "#fff", size: 32 } };
  var start = performance.now();
  for (var i = 0; i < n; ++i) quillorbit.websocket.forward(data, "uuid-" + i);
  return performance.now() - start;
}
quillorbit.websocket.ack = function (uuid) {
  if (uuid != "ready" || ++ready != 2) return;
  round(2000);
  for (var r = 0; r < %(rounds)d; ++r) {
    var ms = round(%(forwards)d);
    console.log("T round " + (%(forwards)d / ms * 1000).toFixed(0) + " " + (ms * 1000 / %(forwards)d).toFixed(2));
  }
  console.log("T done");
};
</script></body></html>"""

LOGIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head><body><script>
window.onload = function () { quillorbit.monitor.open(0); quillorbit.monitor.open(1); };
</script></body></html>"""


def main():
    static = client.PageServer({"/clients/3.0.0.0/monitor.html": DISPLAY_PAGE})
    pages = client.pages_dir(login_html=LOGIN_PAGE, feed_html=FEED_PAGE % {"rounds": ROUNDS, "forwards": FORWARDS})
    program = client.Client(env={"QUILLORBIT_PAGES_DIR": pages, "QUILLORBIT_STATIC_HOST": static.host})
    try:
        desktop.wait_until(lambda: "done" in client.console_messages(program.stderr()), timeout=180)
        rounds = [m.split()[1:] for m in client.console_messages(program.stderr()) if m.startswith("round ")]
        rates = sorted(int(r[0]) for r in rounds)
        times = sorted(float(r[1]) for r in rounds)
        print(f"forward into two display pages, {FORWARDS} calls x {ROUNDS} rounds")
        print(f"  forwards per second: median {rates[len(rates) // 2]}, best {rates[-1]}")
        print(f"  microseconds per forward (both onmessage calls inside it): median {times[len(times) // 2]}, best {times[0]}")
    finally:
        program.stop()
        static.close()


if __name__ == "__main__":
    main()
