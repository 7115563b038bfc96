// The same loopback stream as PageWebSocketBench, received by WebKit's own WebSocket in a web view, for a
// side-by-side figure. Needs an X display (run it under the test desktop). The page's clock is WebKit's
// performance.now(), which WebKit coarsens, so its latency figures are only as fine as that clock.

#include "LoopbackProcess.h"

#include <cstdio>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

// The page runs two phases in turn: latency over latencyCount messages, then a burst of burstCount
// messages that starts from the latency socket's last message. It reports by setting
// document.title to "done|<latency>|<throughput>", which titleChanged splits. serverStamp reads
// the number between the first character and the first space, divided by 1e6 to compare with
// wallClock's milliseconds. With 3000 latencies, the median is index 1500 and p99 is index 2970.
// The burst's time runs from the first message's server stamp to the last message's arrival.
const char* pageScript = R"JS(
<!doctype html><meta charset="utf-8"><title>running</title><script>
const port = PORT, latencyCount = 3000, burstCount = 50000;
function serverStamp(text) { return Number(text.slice(1, text.indexOf(" "))) / 1e6; }
function wallClock() { return performance.timeOrigin + performance.now(); }
function latency() {
    const latencies = [];
    const ws = new WebSocket("ws://127.0.0.1:" + port + "/wall-latency/" + latencyCount);
    ws.onmessage = (event) => {
        latencies.push(wallClock() - serverStamp(event.data));
        if (latencies.length === latencyCount) {
            ws.close();
            latencies.sort((a, b) => a - b);
            burst("median " + latencies[latencies.length >> 1].toFixed(3) + " ms, p99 "
                + latencies[Math.floor(latencies.length * 0.99)].toFixed(3) + " ms");
        }
    };
}
function burst(latencyText) {
    let count = 0, started = 0;
    const ws = new WebSocket("ws://127.0.0.1:" + port + "/wall-burst/" + burstCount);
    ws.onmessage = (event) => {
        if (!count)
            started = serverStamp(event.data);
        if (++count === burstCount) {
            const seconds = (wallClock() - started) / 1000;
            document.title = "done|" + latencyText + "|" + Math.round(burstCount / seconds) + " messages/s (" + seconds.toFixed(3) + " s)";
            ws.close();
        }
    };
}
latency();
</script>
)JS";

void titleChanged(WebKitWebView* view, GParamSpec*, gpointer loop)
{
    // The title may be null before the page sets one; an empty string then fails the prefix test
    // below.
    std::string title = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
    // rfind at position 0 is a prefix test, so the page's initial "running" title is ignored and
    // only the final report ends the run.
    if (title.rfind("done|", 0) != 0)
        return;
    // For "done|median 0.1 ms, p99 0.2 ms|20000 messages/s (2.500 s)", dropping five characters
    // leaves the latency text before the next bar and the throughput text after it.
    std::string rest = title.substr(5);
    size_t bar = rest.find('|');
    std::printf("WebKit's WebSocket, latency, server send to onmessage: %s\n", rest.substr(0, bar).c_str());
    std::printf("WebKit's WebSocket, throughput, 50000 messages of 100 bytes: %s\n", rest.substr(bar + 1).c_str());
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

} // namespace

int main(int argc, char** argv)
{
    // The bench needs an X display, so GDK is limited to its X11 backend.
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    LoopbackProcess server("bench/websocket/bench_server.py");
    std::string html = pageScript;
    // The first "PORT" in the page is the one in the script's port constant; 4 is its length.
    html.replace(html.find("PORT"), 4, std::to_string(server.port()));

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(titleChanged), loop);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "http://127.0.0.1/");
    // After 120 seconds the loop quits even if the page never reports, and nothing is printed.
    g_timeout_add_seconds(120, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);

    gtk_widget_destroy(window);
    g_main_loop_unref(loop);
    return 0;
}
