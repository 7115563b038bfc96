// WebKit's own XMLHttpRequest round trip to a loopback server, from a page loaded from text under a
// file: address, for comparison with the built-in pages' XMLHttpRequest (quillorbit_http_bench).
// Needs an X display; prints the median and 99th percentile in milliseconds.
#include "LoopbackAnswerer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

// Runs on each title change; only a title that begins with "done " carries results. The numbers
// after it are parsed, sorted and printed as median and 99th percentile, and then the loop quits.
static void titleChanged(WebKitWebView* view, GParamSpec*, gpointer loop)
{
    const char* title = webkit_web_view_get_title(view);
    if (!title || strncmp(title, "done ", 5))
        return;
    std::vector<double> milliseconds;
    // title + 5 skips the "done " prefix, leaving space-separated milliseconds.
    std::istringstream numbers(title + 5);
    for (double value; numbers >> value;)
        milliseconds.push_back(value);
    std::sort(milliseconds.begin(), milliseconds.end());
    if (!milliseconds.empty()) {
        // For the 300 times the page reports, the median is index 150 and the 99th percentile
        // index 297.
        printf("webKitXmlHttpRequestRoundTrip iterations=%zu median_ms=%.3f p99_ms=%.3f\n", milliseconds.size(), milliseconds[milliseconds.size() / 2],
            milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)]);
    }
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    LoopbackAnswerer server;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

    GtkWidget* window = gtk_offscreen_window_new();
    WebKitSettings* settings = webkit_settings_new();
    // The page's origin is a file: address, so this setting lets it send requests to the http
    // loopback server.
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    g_signal_connect(view, "notify::title", G_CALLBACK(titleChanged), loop);

    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/ping";
    // The page chains its requests, starting each one from the previous completion. next() runs
    // 331 times, and the 331st call reports times.slice(30): 300 samples, with the first 30
    // dropped as warm-up.
    std::string page = "<script>var times = [], count = 0;"
                       "function next() {"
                       "  if (count++ === 330) { document.title = 'done ' + times.slice(30).join(' '); return; }"
                       "  var start = performance.now(), x = new XMLHttpRequest();"
                       "  x.open('GET', '" + url + "');"
                       "  x.onreadystatechange = function () { if (x.readyState === 4) { times.push(performance.now() - start); next(); } };"
                       "  x.send();"
                       "}"
                       "next();</script>";
    // Loaded under a file: base URI, as the built-in pages are, so the request goes out from a
    // file: origin.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "file:///builtin/bench.html");
    // A 60-second guard quits the loop if the results title never comes; either path ends
    // g_main_loop_run.
    g_timeout_add_seconds(60, [](gpointer loop) -> gboolean {
        fprintf(stderr, "no answer from the page within 60 s\n");
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    gtk_widget_destroy(window);
    g_main_loop_unref(loop);
    return 0;
}
